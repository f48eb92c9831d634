#include "core/tar_entries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kvn::tar;

// A header block with a name, a type and the magic of GNU ("ustar  ") or POSIX ("ustar" NUL "00").
std::string block(const std::string& name, char type, bool posix, const std::string& prefix = "") {
    std::string b(kBlockSize, '\0');
    b.replace(0, std::min<size_t>(name.size(), kNameFieldSize), name.substr(0, kNameFieldSize));
    b[kTypeOffset] = type;
    b.replace(kMagicOffset, 8, posix ? std::string("ustar\0" "00", 8) : std::string("ustar  \0", 8));
    b.replace(kPrefixOffset, std::min<size_t>(prefix.size(), kPrefixFieldSize), prefix.substr(0, kPrefixFieldSize));
    return b;
}

TEST(TarEntryName, PrefixCountsOnlyInPosixHeaders) {
    const std::string prefix = "jre/lib/" + std::string(140, 'p');
    const std::string name = std::string(99, 'n') + "/x";  // 101 bytes: the field holds 100
    struct Case {
        const char* what;
        std::string header;
        std::string expected;
    } cases[] = {
        {"posix with prefix", block("long-file.properties", '0', true, "jre/lib"), "jre\\lib\\long-file.properties"},
        {"full prefix, full name", block(name, '0', true, std::string(155, 'q')),
         std::string(155, 'q') + "\\" + std::string(99, 'n') + "\\"},
        {"prefix of 148 bytes", block("a.jar", '0', true, prefix), "jre\\lib\\" + std::string(140, 'p') + "\\a.jar"},
        {"posix without prefix", block("bin/java.exe", '0', true), "bin\\java.exe"},
        // GNU keeps times where the prefix would be: never a part of the name.
        {"gnu with bytes there", block("bin/java.exe", '0', false, "14712345671"), "bin\\java.exe"},
        {"no magic", block("a", '0', true, "p").replace(kMagicOffset, 5, "xxxxx"), "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(headerName(c.header), c.expected) << c.what;
}

TEST(TarEntryName, PaxRecords) {
    struct Case {
        std::string data;
        bool valid;
        size_t count;
    } cases[] = {
        {"", true, 0},
        {"26 path=d/pax-renamed.txt\n", true, 1},
        {"30 mtime=1700000000.123456789\n20 atime=1700000000\n", true, 2},
        {"12 path=a=b\n", true, 1},            // the first '=' ends the keyword
        {"8 path=\n", true, 1},                // an empty value
        {"18 path=with\nline\n", true, 1},     // values may hold newlines
        {"30 path=d/pax-renamed.txt\n", false, 0},  // the stated length is wrong
        {"26 path=d/pax-renamed.txt", false, 0},    // cut
        {"path=a\n", false, 0},
        {"7 =abc\n", false, 0},
        {"9 pathab\n", false, 0},
        {"2 \n", false, 0},
        {"99999999999999999999999 path=a\n", false, 0},
        {"11 path=ab\n\n", false, 0},          // a trailing byte is no record
        {"-5 a=\n", false, 0},
    };
    for (const Case& c : cases) {
        const auto records = parsePaxRecords(c.data);
        ASSERT_EQ(records.has_value(), c.valid) << c.data;
        if (records) {
            EXPECT_EQ(records->size(), c.count) << c.data;
        }
    }
    const auto records = parsePaxRecords("12 path=a=b\n11 size=12\n");
    ASSERT_TRUE(records);
    EXPECT_EQ((*records)[0].keyword, "path");
    EXPECT_EQ((*records)[0].value, "a=b");
    EXPECT_EQ((*records)[1].keyword, "size");
    EXPECT_EQ((*records)[1].value, "12");
}

std::string paxPath(const std::string& path) {
    const std::string record = " path=" + path + "\n";
    size_t length = record.size() + 1;
    while (std::to_string(length).size() + record.size() != length) ++length;
    return std::to_string(length) + record;
}

// The names that earlier entries hand on: used once, by the entry that follows.
TEST(TarEntryName, PendingNamesGoToTheNextEntryOnly) {
    const std::string header = block("short", '0', true, "pre");
    EntryNames names;
    EXPECT_EQ(names.nameOf(header), "pre\\short");

    names.takeLongName(std::string("d/long/name.txt\0junk", 20));
    EXPECT_EQ(names.nameOf(header), "d/long/name.txt");
    EXPECT_EQ(names.nameOf(header), "pre\\short");

    EXPECT_EQ(names.takePaxHeader("30 mtime=1700000000.123456789\n" + paxPath("d/pax/name.txt")), PaxProblem::none);
    EXPECT_EQ(names.nameOf(header), "d/pax/name.txt");
    EXPECT_EQ(names.nameOf(header), "pre\\short");

    // The pax record wins over a long name, in either order.
    names.takeLongName("from/long");
    EXPECT_EQ(names.takePaxHeader(paxPath("from/pax")), PaxProblem::none);
    EXPECT_EQ(names.nameOf(header), "from/pax");
    EXPECT_EQ(names.takePaxHeader(paxPath("from/pax")), PaxProblem::none);
    names.takeLongName("from/long");
    EXPECT_EQ(names.nameOf(header), "from/pax");

    // A later long name replaces an earlier one; an empty path record drops one.
    names.takeLongName("first");
    names.takeLongName("second");
    EXPECT_EQ(names.nameOf(header), "second");
    EXPECT_EQ(names.takePaxHeader(paxPath("dropped")), PaxProblem::none);
    EXPECT_EQ(names.takePaxHeader("8 path=\n"), PaxProblem::none);
    EXPECT_EQ(names.nameOf(header), "pre\\short");

    // A header without a path record leaves the name to the header.
    EXPECT_EQ(names.takePaxHeader("20 atime=1700000000\n"), PaxProblem::none);
    EXPECT_EQ(names.nameOf(header), "pre\\short");
}

TEST(TarEntryName, PaxHeadersThatCannotBeUsed) {
    EntryNames names;
    EXPECT_EQ(names.takePaxHeader("30 path=d/pax-renamed.txt\n"), PaxProblem::malformed);
    EXPECT_EQ(names.takePaxHeader(paxPath(std::string(5999, 'p'))), PaxProblem::none);
    EXPECT_EQ(names.nameOf(block("h", '0', true)), std::string(5999, 'p'));
    EXPECT_EQ(names.takePaxHeader(paxPath(std::string(6000, 'p'))), PaxProblem::pathTooLong);
    EXPECT_EQ(names.nameOf(block("h", '0', true)), "h");

    EXPECT_TRUE(nameDataFits(EntryKind::paxHeader, kPaxHeaderCapacity));
    EXPECT_FALSE(nameDataFits(EntryKind::paxHeader, kPaxHeaderCapacity + 1));
    EXPECT_FALSE(nameDataFits(EntryKind::paxHeader, -1));
    EXPECT_TRUE(nameDataFits(EntryKind::longName, 5999));
    EXPECT_FALSE(nameDataFits(EntryKind::longName, 6000));
}

TEST(TarEntryKind, WhatTheUntarDoesWithEachEntry) {
    struct Case {
        char type;
        std::string name;
        Treatment treatment;
    } cases[] = {
        {'0', "bin\\java.exe", Treatment::extracted},
        {'5', "bin\\", Treatment::folderMade},
        {'5', "./", Treatment::folderMade},
        {'0', "..\\evil.dll", Treatment::refused},
        {'5', "C:\\evil", Treatment::refused},
        {'0', "", Treatment::refused},
        {'0', "lib/con.txt", Treatment::refused},
        {'L', "././@LongLink", Treatment::namesNext},
        {'x', "./PaxHeaders/a", Treatment::namesNext},
        {'g', "/tmp/GlobalHead.1", Treatment::skipped},
        {'K', "././@LongLink", Treatment::skipped},
        {'1', "lib/hard", Treatment::skipped},
        {'2', "../evil-link", Treatment::skipped},
        {'\0', "old-style", Treatment::skipped},
        {'7', "contiguous", Treatment::skipped},
        {'3', "char-device", Treatment::skipped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(treatmentOf(entryKind(c.type), c.name), c.treatment) << "type " << int(c.type) << " " << c.name;
    }
    EXPECT_EQ(entryKind('K'), EntryKind::describesOthers);
    EXPECT_EQ(entryKind('g'), EntryKind::describesOthers);
}

// Every spelling of one file resolves to one key; keys may join names that
// are two files (that costs only waiting), never part one.
TEST(TarResolvedName, SpellingsOfOneFileMeet) {
    struct Case {
        const wchar_t* name;
        const wchar_t* path;
        size_t components;
        bool mayBeShortName;
    } cases[] = {
        {L"D\\F", L"D\\F", 2, false},
        {L"D/F", L"D\\F", 2, false},
        {L"./D/F", L"D\\F", 2, false},
        {L".\\D\\.\\F", L"D\\F", 2, false},
        {L"D//F", L"D\\F", 2, false},
        {L"D\\\\F\\", L"D\\F", 2, false},
        {L"F.", L"F", 1, false},
        {L"F ", L"F", 1, false},
        {L"F. . ", L"F", 1, false},
        {L"D. /F", L"D\\F", 2, false},
        {L"./", L"", 0, false},
        {L".", L"", 0, false},
        {L"", L"", 0, false},
        {L" F", L" F", 1, false},
        {L"LIB\\MODULES", L"LIB\\MODULES", 2, false},
        {L"PROGRA~1\\A", L"PROGRA~1\\A", 2, true},
        {L"D\\PROG~FBU.TXT", L"D\\PROG~FBU.TXT", 2, true},
        {L"~", L"~", 1, true},
        {L"A-LONGER-NAME~WITH-TILDE", L"A-LONGER-NAME~WITH-TILDE", 1, false},
    };
    for (const Case& c : cases) {
        const ResolvedName resolved = resolvedName(c.name);
        EXPECT_EQ(resolved.path, c.path);
        EXPECT_EQ(resolved.components, c.components);
        EXPECT_EQ(resolved.mayBeShortName, c.mayBeShortName);
    }
}

}  // namespace
