// The shipped runtime archive: tar reading over archives made here (ustar
// headers, GNU long names, damaged on purpose), names that would leave the
// target, and the preparation that untars, unpacks and loads the runtime.
#include "runtime/runtime_archive.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/config_ids.h"
#include "core/gzip_members.h"
#include "fault_support.h"
#include "jvm/discovery_steps.h"
#include "jvm/jvm_loader.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_home.h"
#include "tar_builder.h"

namespace {

using pathtest::ansi;
using pathtest::fileExists;
using pathtest::readFile;
using tartest::Header;
using tartest::TarBuilder;

// Searches the whole log kept so far, line by line, for a fragment. Tests use it where the line of
// interest also carries variable text, such as the reason behind a refused tar entry. A test that
// runs several cases and needs the lines of one case has to remember the log's length first, as
// the IndexedMembers tests do.
bool loggedContaining(const std::string& text) {
    for (const std::string& line : logtest::loggedLines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

bool isDirectory(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES is 0xFFFFFFFF and so has the directory bit set. Without the first
    // comparison a missing path would count as a directory.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives a test its own folder with an empty jre directory as the untar target, and remembers the
// current directory. The untar changes into the target while it works, so tests compare the
// current directory with before_ afterwards, on failures as well as on success.
class RuntimeArchive : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        target_ = folder_ + L"\\jre";
        // The target has to exist beforehand: untarRuntimeArchive changes into it and fails when
        // it is absent, as MissingArchiveAndMissingTarget shows.
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, before_);
    }

    // Takes finished gzip bytes, so that a test can hand over a cut or altered stream; untar()
    // below goes through here with a sound stream around whatever the builder holds. The archive
    // file has one fixed name and is written anew by each call. The null window and the total of 0
    // leave the progress display out.
    bool untarBytes(const std::string& gzipBytes) {
        pathtest::writeFile(folder_ + L"\\jre.tar.gz", gzipBytes);
        return untarRuntimeArchive(ansi(folder_ + L"\\jre.tar.gz"), ansi(target_), nullptr, 0);
    }
    bool untar(const TarBuilder& tar) { return untarBytes(tartest::gzip(tar.bytes())); }

    std::wstring currentDirectory() const {
        wchar_t now[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, now);
        return now;
    }

    std::wstring folder_;
    std::wstring target_;
    wchar_t before_[MAX_PATH]{};
};

TEST_F(RuntimeArchive, ExtractsFilesDirectoriesAndLongNamesAndSkipsTheRest) {
    // Exactly one tar block: the data needs no padding, so the next header follows at once. The
    // 100000 bytes below end 352 bytes into their last block (195 * 512 = 99840, and 160 remain),
    // which leaves padding to skip.
    const std::string block = pathtest::patternBytes(512, 1);
    const std::string large = pathtest::patternBytes(100000, 2);
    // 2 + 98 = 100 characters fill the header's name field to its last byte, with no NUL behind
    // them, so a reader that expects a terminator would run on into the next field. The name below
    // has 2 + 150 + 4 = 156 characters and needs a long name entry in front of the file.
    const std::string hundred = "d/" + std::string(98, 'h');
    const std::string longName = "d/" + std::string(150, 'l') + ".txt";
    TarBuilder tar;
    tar.directory("d/")
        .directory("d/sub/")
        .file("d/sub/block.bin", block)
        .file("d/empty.txt", "")
        .file("d/large.bin", large)
        .file(hundred, "exactly one hundred")
        .longFile(longName, "long")
        .entry({"d/symlink", '2'}, "ignored data of a link")
        .entry({"d/hardlink", '1'}, "ignored data of a hard link")
        .entry({"./PaxHeaders/x", 'x'}, "26 path=d/pax-renamed.txt\n")
        .entry({"/tmp/GlobalHead.1.1", 'g'}, "19 comment=global\n")
        .entry({"d/old-style", '\0'}, "old-style data")
        .file("d/after.txt", "after the skipped entries")
        .end();
    // Skipping must consume an entry's data together with its padding. If one of the links or
    // headers were skipped short, the following block would be read as a header and d/after.txt
    // would not come out.
    ASSERT_TRUE(untar(tar));

    EXPECT_TRUE(isDirectory(target_ + L"\\d\\sub"));
    EXPECT_EQ(readFile(target_ + L"\\d\\sub\\block.bin"), block);
    // Existence is checked apart from the content, because an empty string alone would not show
    // that the file was created.
    EXPECT_TRUE(fileExists(target_ + L"\\d\\empty.txt"));
    EXPECT_EQ(readFile(target_ + L"\\d\\empty.txt"), "");
    EXPECT_EQ(readFile(target_ + L"\\d\\large.bin"), large);
    EXPECT_EQ(readFile(target_ + L"\\" + pathtest::fromUtf8(hundred)), "exactly one hundred");
    EXPECT_EQ(readFile(target_ + L"\\" + pathtest::fromUtf8(longName)), "long");
    EXPECT_EQ(readFile(target_ + L"\\d\\after.txt"), "after the skipped entries");
    // The pax path d/pax-renamed.txt belongs to the next real entry, the one of type NUL, which is
    // itself skipped. Neither its own name nor the pax name may therefore appear, and d/after.txt
    // must not inherit the path.
    for (const wchar_t* skipped : {L"\\d\\symlink", L"\\d\\hardlink", L"\\d\\old-style", L"\\d\\pax-renamed.txt"}) {
        EXPECT_FALSE(fileExists(target_ + skipped)) << pathtest::utf8(skipped);
    }
    EXPECT_TRUE(logtest::logged("extracting d\\sub\\block.bin (size 512)"));
    EXPECT_TRUE(logtest::logged("untaring JRE was successful"));
    EXPECT_EQ(currentDirectory(), before_);
}

// Archives of the build machine's GNU tar (tests/unit/runtime/make_tar_fixtures.sh):
// long names through 'L' entries, the ustar prefix, pax headers.
TEST_F(RuntimeArchive, ReadsArchivesOfGnuTar) {
    const std::wstring executable = pathtest::ownExecutable();
    const std::wstring fixtures = executable.substr(0, executable.rfind(L'\\')) + L"\\tarfixtures\\";
    // The last component has 120 + 4 = 124 characters. A ustar prefix can take over only whole
    // leading folders, so this name does not fit the 100-byte name field however it is split, and
    // ustar.tar.gz goes without it. The second name splits at a slash into parts that both fit.
    const std::wstring longJar = L"\\lib\\ext\\" + std::wstring(120, L'n') + L".jar";
    const std::wstring prefixed = L"\\lib\\" + std::wstring(60, L'd') + L"\\" + std::wstring(60, L'p') + L".jar";
    struct Case {
        const wchar_t* archive;
        bool withLongName;
        bool withPrefixedName;
    } cases[] = {{L"gnu.tar.gz", true, false}, {L"ustar.tar.gz", false, true}, {L"posix.tar.gz", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(pathtest::utf8(c.archive));
        // A fresh target for each archive, so that a file left by the one before cannot satisfy
        // the checks of this one.
        pathtest::removeTree(target_);
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        const std::string bytes = readFile(fixtures + c.archive);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(untarBytes(bytes));
        EXPECT_EQ(readFile(target_ + L"\\bin\\java.exe"), "java");
        EXPECT_EQ(readFile(target_ + L"\\bin\\server\\jvm.dll"), "library");
        EXPECT_EQ(readFile(target_ + L"\\lib\\block.bin"), std::string(512, 'b'));
        EXPECT_TRUE(fileExists(target_ + L"\\lib\\empty.txt"));
        EXPECT_FALSE(fileExists(target_ + L"\\lib\\java-link"));
        EXPECT_FALSE(fileExists(target_ + L"\\lib\\java-hard"));
        // An empty string is what is expected where the archive at hand does not bring that name.
        EXPECT_EQ(readFile(target_ + longJar), c.withLongName ? "long" : "");
        EXPECT_EQ(readFile(target_ + prefixed), c.withPrefixedName ? "prefixed" : "");
        // This is where the file would land if the ustar prefix were ignored and the name field
        // used alone.
        EXPECT_FALSE(fileExists(target_ + L"\\" + std::wstring(60, L'p') + L".jar"));
    }
}

// The three ways a name longer than the header's field is stored; each name
// goes to the entry that follows it and to no other.
TEST_F(RuntimeArchive, NamesFromTheUstarPrefixAndPaxRecords) {
    // The folder's path has 8 + 60 = 68 characters, which fits the prefix field. With it, paxName
    // comes to 68 + 1 + 120 + 4 = 193 characters and paxDirectory to 68 + 1 + 110 + 1 = 180, so
    // both are beyond the 100-byte name field and rely on their pax record.
    const std::string deep = "jre/lib/" + std::string(60, 'd');
    const std::string paxName = deep + "/" + std::string(120, 'x') + ".jar";
    const std::string paxDirectory = deep + "/" + std::string(110, 'f') + "/";
    TarBuilder tar;
    tar.directory("jre/")
        .directory("jre/lib/")
        .entry({std::string(60, 'd') + "/", '5', "", "ustar", "jre/lib"})
        .entry({"long-file.properties", '0', "", "ustar", deep}, "from the prefix")
        .paxFile(paxName, "from a pax path")
        .paxFile(paxDirectory, "", '5')
        .paxFile(paxDirectory + "in-pax-dir.txt", "in a folder a pax path named")
        .entry({"./PaxHeaders/l", 'x'}, tartest::paxRecord("mtime", "1700000000.5") + tartest::paxRecord("path", "d/linked"))
        .entry({"own-name-of-link", '2'})
        .file("after-link.txt", "keeps its own name")
        .entry({"./PaxHeaders/m", 'x'}, tartest::paxRecord("atime", "1700000000"))
        .file("plain.txt", "no path record")
        .end();
    ASSERT_TRUE(untar(tar));
    const std::wstring deepPath = target_ + L"\\jre\\lib\\" + std::wstring(60, L'd');
    EXPECT_EQ(readFile(deepPath + L"\\long-file.properties"), "from the prefix");
    // A reader that dropped the prefix would put the file here, directly below the target.
    EXPECT_FALSE(fileExists(target_ + L"\\long-file.properties"));
    EXPECT_EQ(readFile(deepPath + L"\\" + std::wstring(120, L'x') + L".jar"), "from a pax path");
    EXPECT_TRUE(isDirectory(deepPath + L"\\" + std::wstring(110, L'f')));
    EXPECT_EQ(readFile(deepPath + L"\\" + std::wstring(110, L'f') + L"\\in-pax-dir.txt"), "in a folder a pax path named");
    // The path d/linked precedes a symbolic link. The link is skipped, but it still uses the path
    // up: otherwise after-link.txt would be written as d/linked. In the same way a pax header
    // without a path record, like the one before plain.txt, must leave the entry's own name in
    // force.
    EXPECT_FALSE(fileExists(target_ + L"\\d\\linked"));
    EXPECT_FALSE(fileExists(target_ + L"\\own-name-of-link"));
    EXPECT_EQ(readFile(target_ + L"\\after-link.txt"), "keeps its own name");
    EXPECT_EQ(readFile(target_ + L"\\plain.txt"), "no path record");
    EXPECT_TRUE(logtest::logged("extracting " + paxName + " (size 15)"));
}

TEST_F(RuntimeArchive, ArchiveWithoutZeroBlocksEndsBehindThePadding) {
    // The builder adds the closing zero blocks only in end(), which is left out here. Running out
    // of data exactly where a header would start counts as the archive's end, provided that a file
    // came before; with directories alone it is an error, as DamagedArchivesFail shows.
    EXPECT_TRUE(untar(TarBuilder().file("a.txt", "a")));
    EXPECT_EQ(readFile(target_ + L"\\a.txt"), "a");
}

TEST_F(RuntimeArchive, SecondRunOverwritesExistingFiles) {
    // The old content is longer than the new one, so a file opened without being truncated would
    // keep the old tail behind "new".
    pathtest::writeFile(target_ + L"\\a.txt", "an older and longer content");
    ASSERT_TRUE(untar(TarBuilder().file("a.txt", "new").end()));
    EXPECT_EQ(readFile(target_ + L"\\a.txt"), "new");
}

// Each damaged archive fails, with its reason in the log, and never loops.
TEST_F(RuntimeArchive, DamagedArchivesFail) {
    const std::string data(3000, 'x');
    std::string cut = TarBuilder().file("a.txt", data).bytes();
    // The header and 1000 of the 3000 data bytes remain. The gzip stream made from it is sound, so
    // the tar reader itself has to notice the shortage, and it logs both numbers.
    cut.resize(512 + 1000);
    // Sizes in tar headers are octal. 37777777000 is 2^32 - 512, which is -512 as a signed 32-bit
    // number: a skip by that amount would step back onto the same header again and again.
    // 30000000000 is 3 * 2^30, hence 3 GiB. 00000001000 declares 512 bytes, of which the cut at
    // 600 bytes leaves at most 600 - 512 = 88.
    struct Case {
        const char* what;
        // The cuts are measured in blocks of 512. The skipped link's entry keeps its header and
        // 512 of 3000 data bytes, 1024 together. In the padding case 3000 bytes are padded to
        // 3072, so 72 bytes of padding are due and 30 are there.
        std::string gzipBytes;
        // The reason expected for this damage. The 65551 of the large pax header is the record's
        // own length: five digits, a blank, "comment=", 65536 characters and the newline, 5 + 1 +
        // 8 + 65536 + 1. The malformed record claims 30 bytes but has 14.
        std::string logged;
    } cases[] = {
        {"empty data", tartest::gzip(""), "unexpected eof"},
        {"a valid gzip of garbage", tartest::gzip(pathtest::patternBytes(4096, 7)), "no magic number"},
        {"first block without magic", tartest::gzip(TarBuilder().entry({"a.txt", '0', "", ""}, "a").end().bytes()),
         "no magic number"},
        {"only directories", tartest::gzip(TarBuilder().directory("a/").directory("a/b/").end().bytes()),
         "no magic number"},
        {"only directories, no zero blocks", tartest::gzip(TarBuilder().directory("a/").bytes()), "unexpected eof"},
        {"cut inside a file's data", tartest::gzip(cut), "sizes don't match: 1000, 3000"},
        {"cut inside a header", tartest::gzip(TarBuilder().file("a.txt", "a").raw(std::string(300, 'u')).bytes()),
         "tar header cut short: 300 bytes"},
        {"cut inside a skipped entry",
         tartest::gzip(TarBuilder().file("a.txt", "a").bytes() +
                       TarBuilder().entry({"l", '2'}, data).bytes().substr(0, 1024)),
         "gzseek 2 failed"},
        {"cut inside the padding", tartest::gzip(TarBuilder().file("a.txt", data).bytes().substr(0, 512 + 3000 + 30)),
         "gzseek 3 failed"},
        {"pax size that reads as negative",
         tartest::gzip(TarBuilder().file("a.txt", "a").entry({"x", 'x', "37777777000"}, "").end().bytes()),
         "invalid size field \"37777777000"},
        {"size with a digit 8", tartest::gzip(TarBuilder().entry({"a.txt", '0', "00000000018"}, "a").end().bytes()),
         "invalid size field"},
        {"entry of 3 GiB", tartest::gzip(TarBuilder().entry({"big", '0', "30000000000"}).end().bytes()),
         "invalid size field"},
        {"long name of 6000 bytes",
         tartest::gzip(TarBuilder().entry({"././@LongLink", 'L'}, std::string(5999, 'n') + '\0').file("n", "x").end().bytes()),
         "long file name of 6000 bytes does not fit"},
        {"long name cut short", tartest::gzip(TarBuilder().entry({"././@LongLink", 'L', "00000001000"}).bytes().substr(0, 600)),
         "gzread failed for long file name"},
        {"pax record of a wrong length",
         tartest::gzip(TarBuilder().entry({"PaxHeaders/a", 'x'}, "30 path=a.txt\n").file("a.txt", "a").end().bytes()),
         "invalid pax header PaxHeaders\\a: malformed records"},
        {"pax path of 6000 bytes",
         tartest::gzip(TarBuilder().paxFile(std::string(6000, 'p'), "a").end().bytes()),
         "invalid pax header .\\PaxHeaders\\" + std::string(60, 'p') + ": path does not fit"},
        {"pax header over 64 KiB",
         tartest::gzip(TarBuilder().entry({"PaxHeaders/a", 'x'}, tartest::paxRecord("comment", std::string(65536, 'c')))
                           .file("a.txt", "a").end().bytes()),
         "pax header of 65551 bytes does not fit"},
        {"pax header cut short", tartest::gzip(TarBuilder().entry({"PaxHeaders/a", 'x', "00000001000"}).bytes().substr(0, 600)),
         "gzread failed for pax header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(untarBytes(c.gzipBytes));
        EXPECT_TRUE(loggedContaining(c.logged));
        EXPECT_TRUE(logtest::logged("ERROR: untaring JRE was unsuccessful"));
        // The untar has to leave the target directory again on its failing paths too.
        EXPECT_EQ(currentDirectory(), before_);
    }
}

TEST_F(RuntimeArchive, CompressedDataCutInTheMiddleFails) {
    // The file's data makes up nearly the whole archive, so half of the compressed bytes ends
    // inside it, and the failure shows as a file shorter than its header says.
    const std::string whole = tartest::gzip(TarBuilder().file("a.bin", pathtest::patternBytes(200000, 3)).end().bytes());
    EXPECT_FALSE(untarBytes(whole.substr(0, whole.size() / 2)));
    EXPECT_TRUE(loggedContaining("sizes don't match"));
}

// gzip bytes of first + rest, with every byte of first flushed out before
// rest begins: the first of the pair's offset holds first whole. Level 0
// stores the data as it is, so a changed byte changes only the data.
std::pair<std::string, size_t> gzipInTwo(const std::string& first, const std::string& rest, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own format.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound counts on a single finishing call. The flush in between adds some bytes of its
    // own, which the extra 1024 make room for.
    std::string out(deflateBound(&stream, static_cast<uLong>(first.size() + rest.size())) + 1024, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    stream.avail_in = static_cast<uInt>(first.size());
    // A full flush writes out everything taken in so far and ends on a byte boundary. total_out at
    // this point is therefore an offset at which the result can be cut with first complete and
    // nothing of rest begun.
    deflate(&stream, Z_FULL_FLUSH);
    const size_t flushed = stream.total_out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    stream.avail_in = static_cast<uInt>(rest.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // On failure the result is an empty string and the offset 0; the test that uses it asserts
    // that its streams are not empty.
    if (result != Z_STREAM_END) return {};
    return {out, flushed};
}

// What zlib knows of the stream decides as much as the tar data: a stream
// cut where the tar data happens to end between entries, or one whose
// trailer does not match its data, is a damaged runtime, never a complete one.
TEST_F(RuntimeArchive, CutOrDamagedGzipStreamsFail) {
    TarBuilder five;
    for (int i = 0; i < 5; ++i) five.file("f" + std::to_string(i), pathtest::patternBytes(3000, i));
    TarBuilder later;
    for (int i = 0; i < 200; ++i) later.file("later" + std::to_string(i), "later");
    later.end();
    // Cut at fiveEnd, the tar data ends exactly behind the fifth file, which looks like an archive
    // without zero blocks. Only the missing end of the gzip stream tells that 200 files are lost.
    const auto [betweenEntries, fiveEnd] = gzipInTwo(five.bytes(), later.bytes());
    const std::string whole = five.bytes() + later.bytes();
    // With nothing left to compress after the flush, what lies behind tarEnd is just the stream's
    // closing block and its trailer. The cut there keeps the complete tar archive, zero blocks
    // included, and still has to be refused.
    const auto [endBlocksOnly, tarEnd] = gzipInTwo(whole, "");
    std::string badCrc = tartest::gzip(whole);
    // The gzip trailer is eight bytes: the CRC-32 of the data and then its length, four bytes
    // each. Eight from the end is the first byte of the CRC, four from the end the first byte of
    // the length.
    badCrc[badCrc.size() - 8] ^= 1;
    std::string badLength = tartest::gzip(whole);
    badLength[badLength.size() - 4] ^= 1;
    // Stored: a 10-byte gzip header and a 5-byte block header before the data.
    auto [stored, storedFirst] = gzipInTwo(whole, "", 0);
    // Confirms the layout the next line counts on: 15 bytes of gzip and block headers, then the
    // 512-byte tar header of f0, then its 3000 data bytes.
    ASSERT_EQ(stored.substr(15 + 512, 3000), whole.substr(512, 3000));
    // Changes byte 100 of f0's data. Stream and tar structure stay readable, so nothing but the
    // checksum at the end can reveal it.
    stored[15 + 512 + 100] ^= 0x20;
    struct Case {
        const char* what;
        std::string gzipBytes;
        std::string logged;
        // Whether the reader gets past the five files before it meets the damage. Where it does
        // not, later0 must not exist; where it does, the files may have been written and the test
        // asks only for the failure.
        bool laterFilesRead;
    } cases[] = {
        {"cut where an entry ends", betweenEntries.substr(0, fiveEnd), "unexpected end of file", false},
        {"cut behind the zero blocks", endBlocksOnly.substr(0, tarEnd), "unexpected end of file", true},
        {"trailer with another CRC-32", badCrc, "incorrect data check", true},
        {"trailer with another length", badLength, "incorrect length check", true},
        {"a changed byte of stored data", stored, "incorrect data check", true},
        {"a block of noise between entries",
         tartest::gzip(five.bytes() + pathtest::patternBytes(512, 9) + later.bytes()), "no magic number", false},
        {"data behind the zero blocks", tartest::gzip(whole + TarBuilder().file("behind", "x").bytes()),
         "data behind the end of the tar archive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.gzipBytes.empty());
        // Needed for the check on later0, which a case that read further would otherwise leave
        // behind for the next one.
        pathtest::removeTree(target_);
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        EXPECT_FALSE(untarBytes(c.gzipBytes));
        EXPECT_TRUE(loggedContaining(c.logged));
        EXPECT_FALSE(logtest::logged("untaring JRE was successful"));
        EXPECT_TRUE(logtest::logged("ERROR: untaring JRE was unsuccessful"));
        if (!c.laterFilesRead) {
            EXPECT_FALSE(fileExists(target_ + L"\\later0"));
        }
    }
    // The same streams whole are sound.
    EXPECT_TRUE(untarBytes(betweenEntries));
    EXPECT_TRUE(untarBytes(endBlocksOnly));
    EXPECT_EQ(readFile(target_ + L"\\later199"), "later");
}

TEST_F(RuntimeArchive, LongNameOf5999BytesFits) {
    // 5998 name bytes and the NUL: the longest name the buffer holds. Too long
    // for the file system, so the file itself is not created.
    const std::string name(5998, 'n');
    TarBuilder tar;
    // The long name goes to a folder entry, type '5', on purpose. A folder that cannot be made is
    // passed over, whereas a file that cannot be created ends the process, as
    // FileWithoutItsParentEndsTheRun shows.
    tar.entry({"././@LongLink", 'L'}, name + '\0').entry({"n", '5'}).file("a.txt", "a").end();
    EXPECT_TRUE(untar(tar));
}

TEST_F(RuntimeArchive, NamesThatLeaveTheTargetAreRefused) {
    const std::wstring outside = folder_ + L"\\evil.txt";
    // Handed over through longFile and paxFile, since a path of this length need not fit the
    // header's name field.
    const std::string absolute = ansi(outside);
    // The names cover what Windows makes of a path, not just literal "..". Trailing dots and
    // blanks of a component are dropped, c:evil.txt is relative to that drive's current directory,
    // a.txt:evil names a stream of a.txt, and con.txt is the console in spite of its extension.
    // Byte B9 is a superscript one, which Windows accepts as the digit in COM1. d/../../evil.txt
    // goes down one folder and up two, so it ends beside the target.
    struct Case {
        const char* what;
        TarBuilder tar;
    } cases[] = {
        {"parent component", TarBuilder().file("../evil.txt", "x").end()},
        {"parent deeper down", TarBuilder().directory("d/").file("d/../../evil.txt", "x").end()},
        {"parent in a long name", TarBuilder().longFile("d/../../" + std::string(120, 'e') + "/../evil.txt", "x").end()},
        {"parent directory", TarBuilder().directory("../evildir/").end()},
        {"dots and blanks", TarBuilder().file("... /evil.txt", "x").end()},
        {"absolute with drive", TarBuilder().longFile(absolute, "x").end()},
        {"drive-relative", TarBuilder().file("c:evil.txt", "x").end()},
        {"rooted", TarBuilder().file("/evil.txt", "x").end()},
        {"alternate stream", TarBuilder().file("a.txt:evil", "x").end()},
        {"device", TarBuilder().file("lib/con.txt", "x").end()},
        {"parent in a pax path", TarBuilder().paxFile("d/../../evil.txt", "x").end()},
        {"absolute pax path", TarBuilder().paxFile(absolute, "x").end()},
        {"parent in the ustar prefix", TarBuilder().entry({"evil.txt", '0', "", "ustar", ".."}, "x").end()},
        {"rooted ustar prefix", TarBuilder().entry({"evil.txt", '0', "", "ustar", "/"}, "x").end()},
        {"superscript serial port", TarBuilder().file("COM\xB9.txt", "x").end()},
        {"clock device", TarBuilder().file("CLOCK$", "x").end()},
        {"empty name", TarBuilder().file("", "x").end()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One refused name fails the whole untar; the entry is not merely passed over.
        EXPECT_FALSE(untar(c.tar));
        EXPECT_TRUE(loggedContaining("refusing tar entry"));
        EXPECT_FALSE(fileExists(outside));
        EXPECT_FALSE(fileExists(folder_ + L"\\evildir"));
        // The root of the current drive, where the rooted names would lead.
        EXPECT_FALSE(fileExists(L"\\evil.txt"));
    }
}

TEST_F(RuntimeArchive, LinksToOutsideStaySkipped) {
    TarBuilder tar;
    // Both link entries have names that would be refused for a file. Links are skipped by their
    // type before the name matters, so the archive still succeeds and a.txt is extracted.
    tar.entry({"../evil-link", '2'}).entry({"C:\\evil-hard", '1'}).file("a.txt", "a").end();
    EXPECT_TRUE(untar(tar));
    EXPECT_FALSE(fileExists(folder_ + L"\\evil-link"));
}

TEST_F(RuntimeArchive, MissingArchiveAndMissingTarget) {
    EXPECT_FALSE(untarRuntimeArchive(ansi(folder_ + L"\\none.tar.gz"), ansi(target_), nullptr, 0));
    EXPECT_TRUE(logtest::logged("ERROR: Could not open gz-file"));

    pathtest::writeFile(folder_ + L"\\jre.tar.gz", tartest::gzip(TarBuilder().file("a.txt", "a").end().bytes()));
    EXPECT_FALSE(untarRuntimeArchive(ansi(folder_ + L"\\jre.tar.gz"), ansi(folder_ + L"\\absent"), nullptr, 0));
    EXPECT_TRUE(loggedContaining("Could not change to JRE dir"));
    EXPECT_FALSE(fileExists(folder_ + L"\\a.txt"));
}

// Also when the file's data is cut short: reading in order creates the file
// before it reads the data.
TEST_F(RuntimeArchive, FileWithoutItsParentEndsTheRun) {
    // The header and 100 of 3000 data bytes. Creating the file has to fail first, so the run ends
    // with the message about the file and not with one about the missing data.
    const std::string cut = TarBuilder().file("nowhere/a.txt", std::string(3000, 'a')).bytes().substr(0, 512 + 100);
    for (const std::string& bytes : {TarBuilder().file("nowhere/a.txt", "a").end().bytes(), cut}) {
        // Stands in for the end of the process: the exit arrives here as a ProcessExit exception,
        // which carries the exit code.
        faults::ExitCatcher exits;
        faults::BoxRecorder boxes;
        try {
            untarBytes(tartest::gzip(bytes));
            ADD_FAILURE() << "the untar went on";
        } catch (const faults::ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1u);
        }
        ASSERT_EQ(boxes.boxes().size(), 1u);
        // rfind with position 0 can match only at the very start, so this asks whether the box
        // text begins with the message.
        EXPECT_EQ(boxes.boxes()[0].text.rfind(L"Could not open file nowhere\\a.txt\n", 0), 0u);
        EXPECT_TRUE(logtest::logged("ERROR: Could not open file nowhere\\a.txt"));
        // The current directory is back in place even though the run ends inside the untar.
        EXPECT_EQ(currentDirectory(), before_);
    }
}

// Stands in for WriteFile on a full disk: no bytes written and error 112, ERROR_DISK_FULL.
BOOL WINAPI failingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI shortWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    // Reports success but writes one byte less than asked, for example 8 of the 9 bytes of "some
    // data". The untar can notice this only by comparing the written count with the length. A
    // single byte is passed on whole, so that the call does not become a write of nothing.
    return sys::kernel32().WriteFile.defaultFunction()(file, data, length > 1 ? length - 1 : length, written, overlapped);
}

TEST_F(RuntimeArchive, WriteFailuresFailTheUntar) {
    for (auto write : {&failingWrite, &shortWrite}) {
        sys::ScopedSystemCall<decltype(&::WriteFile)> failing(sys::kernel32().WriteFile, write);
        EXPECT_FALSE(untar(TarBuilder().file("a.txt", "some data").end()));
        EXPECT_TRUE(logtest::logged("ERROR: stream error"));
        EXPECT_TRUE(logtest::logged("ERROR: extract file failed"));
    }
}

// Writes whose data begins with this marker fail as on a full disk.
constexpr char kFailMark[] = "FAIL";

BOOL WINAPI failingMarkedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    // The length is checked first so that memcmp does not read beyond a shorter piece. Other data
    // goes to the real function, so the remaining files are written as usual.
    if (length >= 4 && std::memcmp(data, kFailMark, 4) == 0) {
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return sys::kernel32().WriteFile.defaultFunction()(file, data, length, written, overlapped);
}

// A writer's failed write stops the whole untar; no file is left cut short,
// neither the failing one nor one that another writer had under way, the
// files before it are all written and none behind it is left. The case
// runs a few times: which writer is where when the write fails varies.
TEST_F(RuntimeArchive, AWritersFailureStopsTheUntarWithNothingPartialLeft) {
    const std::string large = pathtest::patternBytes(3 << 20, 4);
    std::string failingLater = large;
    // Files are written in pieces of one megabyte, so the marker at offset 1 << 20 is the
    // beginning of the second piece. The first write succeeds and a partial file exists when the
    // failure comes. If the piece size changes, this offset has to follow it, or the marker lies
    // inside a piece and nothing fails.
    failingLater.replace(1 << 20, 4, kFailMark);
    struct Case {
        const char* what;
        std::string failing;
    } cases[] = {
        {"the only write of a small file", std::string(kFailMark) + " at once"},
        {"the second piece of a large file", failingLater},
    };
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            pathtest::removeTree(target_);
            ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
            TarBuilder tar;
            std::vector<std::pair<std::string, std::string>> files;
            // Each file's content starts one byte further into the pattern, so a mix-up between
            // files would show as wrong data. Their 200000 bytes also give the writers work that
            // can still be going on when failing.bin fails.
            for (int i = 0; i < 20; ++i) files.emplace_back("before" + std::to_string(i) + ".bin", large.substr(i, 200000));
            files.emplace_back("failing.bin", c.failing);
            for (int i = 0; i < 20; ++i) files.emplace_back("after" + std::to_string(i) + ".txt", "after");
            for (const auto& [name, data] : files) tar.file(name, data);
            sys::ScopedSystemCall<decltype(&::WriteFile)> failing(sys::kernel32().WriteFile, &failingMarkedWrite);
            EXPECT_FALSE(untar(tar.end()));
            EXPECT_TRUE(logtest::logged("ERROR: Could not write file failing.bin (112)"));
            EXPECT_TRUE(logtest::logged("ERROR: stream error"));
            EXPECT_TRUE(logtest::logged("ERROR: extract file failed"));
            EXPECT_TRUE(logtest::logged("ERROR: untaring JRE was unsuccessful"));
            EXPECT_EQ(currentDirectory(), before_);
            EXPECT_FALSE(fileExists(target_ + L"\\failing.bin"));
            // As reading in order leaves it: every earlier file whole, no later one.
            bool later = false;
            for (const auto& [name, data] : files) {
                const std::wstring path = target_ + L"\\" + pathtest::fromUtf8(name);
                // Turns true at failing.bin itself and stays so, which puts the failing file among
                // those that must not exist.
                later = later || name == "failing.bin";
                if (later) {
                    EXPECT_FALSE(fileExists(path)) << name;
                } else {
                    EXPECT_EQ(readFile(path), data) << name;
                }
            }
        }
    }
}

// A name written again behind a failing entry: reading in order stops
// before it, so the earlier entry's file stays as it was written.
TEST_F(RuntimeArchive, AFileWrittenAgainBehindAFailureKeepsItsEarlierContent) {
    // Two megabytes between the earlier file and the failing one take a writer some time, during
    // which the reader can already have met AGAIN.txt.
    const std::string busy = pathtest::patternBytes(2 << 20, 13);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        pathtest::removeTree(target_);
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        TarBuilder tar;
        tar.file("again.txt", "the earlier content").file("busy.bin", busy);
        // AGAIN.txt is the same file as again.txt, because names are compared without regard to
        // case. Opening it before the failure is known would already truncate the earlier content.
        tar.file("failing.bin", std::string(kFailMark) + " here").file("AGAIN.txt", "the later content").end();
        sys::ScopedSystemCall<decltype(&::WriteFile)> failing(sys::kernel32().WriteFile, &failingMarkedWrite);
        EXPECT_FALSE(untar(tar));
        EXPECT_EQ(readFile(target_ + L"\\again.txt"), "the earlier content");
        EXPECT_EQ(readFile(target_ + L"\\busy.bin"), busy);
        EXPECT_FALSE(fileExists(target_ + L"\\failing.bin"));
    }
}

// The writers work side by side: a file met again in the archive, also in
// another case, still ends with the later content, and files of many
// directories land in theirs.
TEST_F(RuntimeArchive, FilesOfManyDirectoriesAndRepeatedNamesKeepTheArchivesOrder) {
    TarBuilder tar;
    // The first version takes three one-megabyte writes and the later one a single short write.
    // Without waiting, the later one could finish first and then be overwritten, or be opened
    // while the first is still being written.
    tar.file("again.bin", pathtest::patternBytes(3 << 20, 5));
    for (int d = 0; d < 20; ++d) {
        tar.directory("d" + std::to_string(d) + "/");
        // The content is unique to its path: with f below 30, d * 100 + f differs for each pair,
        // such as 307 for d3/f7. A file that landed in the wrong directory is thus recognised.
        for (int f = 0; f < 30; ++f) tar.file("d" + std::to_string(d) + "/f" + std::to_string(f), std::to_string(d * 100 + f));
    }
    tar.file("AGAIN.bin", "the later one").end();
    ASSERT_TRUE(untar(tar));
    EXPECT_EQ(readFile(target_ + L"\\again.bin"), "the later one");
    for (int d = 0; d < 20; ++d) {
        for (int f = 0; f < 30; ++f) {
            const std::wstring path = target_ + L"\\d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f);
            EXPECT_EQ(readFile(path), std::to_string(d * 100 + f)) << pathtest::utf8(path);
        }
    }
}

// The short (8.3) name that this folder gives a file of that long name.
std::string shortNameIn(const std::wstring& folder, const std::wstring& longName) {
    // Short names exist only for files that exist, so a probe file is created, asked for its short
    // name and removed again. The result is used later in another folder, which relies on the same
    // long name getting the same short name there.
    const std::wstring probe = folder + L"\\" + longName;
    pathtest::writeFile(probe, "probe");
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(probe.c_str(), shortPath, MAX_PATH);
    DeleteFileW(probe.c_str());
    // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small; in
    // both cases shortPath holds no usable path.
    if (length == 0 || length >= MAX_PATH) return "";
    const std::wstring path(shortPath, length);
    return ansi(path.substr(path.rfind(L'\\') + 1));
}

// One file under two spellings: the later entry waits for the earlier one's
// writer, whose file is still open, and its content stays, as reading the
// archive in order gives. Each case runs a few times: a race shows in most.
TEST_F(RuntimeArchive, OneFileUnderTwoSpellingsEndsWithTheLaterContent) {
    const std::string shortName = shortNameIn(folder_, L"a-long-file-name.properties");
    ASSERT_FALSE(shortName.empty());
    // Where short names are not provided, the long name comes back unchanged. The two cases built
    // on it would then compare a name with itself.
    ASSERT_NE(shortName, "a-long-file-name.properties");
    struct Case {
        std::string first;
        std::string second;
        // The one file that both spellings mean. Windows drops a trailing dot or blank, ignores
        // case, takes both slashes as separators and passes over "." and doubled separators.
        std::wstring path;
    } cases[] = {
        {"./d/f", "d/f", L"d\\f"},
        {"d/f", "d//f", L"d\\f"},
        {"d/f", "d/./f", L"d\\f"},
        {"d/f", "./d/f", L"d\\f"},
        {"d/f.", "d/f", L"d\\f"},
        {"d/f ", "d/f", L"d\\f"},
        {"d/f", "D/F", L"d\\f"},
        {"d/f", "d\\f", L"d\\f"},
        {"d/a-long-file-name.properties", "d/" + shortName, L"d\\a-long-file-name.properties"},
        {"d/" + shortName, "d/a-long-file-name.properties", L"d\\a-long-file-name.properties"},
    };
    // 1.5 megabytes take two writes, so the first file is likely still open when the 17 bytes of
    // the second spelling come along.
    const std::string first = pathtest::patternBytes(3 << 19, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        for (int round = 0; round < 3; ++round) {
            pathtest::removeTree(target_);
            ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
            TarBuilder tar;
            tar.directory("d/").file(c.first, first);
            // A long name stores the second spelling as it is, a backslash too.
            tar.longFile(c.second, "the later content").end();
            // If the second entry did not wait, opening the file could fail and end the run. The
            // catcher turns that into a failure of this case instead of the end of the test
            // program.
            faults::ExitCatcher exits;
            faults::BoxRecorder boxes;
            try {
                EXPECT_TRUE(untar(tar));
            } catch (const faults::ProcessExit&) {
                ADD_FAILURE() << "the run ended";
            }
            EXPECT_EQ(readFile(target_ + L"\\" + c.path), "the later content");
        }
    }
}

// Folder entries are made in the archive's order with the files around them:
// a folder whose name a queued file takes is not made, and a file whose
// folder comes only behind it cannot be created, whatever the timing.
TEST_F(RuntimeArchive, FolderEntriesKeepTheirPlaceAmongTheFiles) {
    // The two busy files occupy the writers, so that d/x or d/late/f is still queued when the
    // reader reaches the folder entry behind it.
    const std::string busy = pathtest::patternBytes(2 << 20, 12);
    faults::ExitCatcher exits;
    faults::BoxRecorder boxes;
    // In the first case d/x/ cannot be made because d/x is a file by then; that is passed over and
    // the archive succeeds. In the second the file d/late/f comes before its folder. Making
    // d/late/ as soon as it is read, ahead of the queued file, would let the file succeed or fail
    // depending on timing; it has to fail in each round.
    struct Case {
        const char* what;
        TarBuilder tar;
        bool succeeds;
    } cases[] = {
        {"a folder where a queued file is",
         TarBuilder().file("busy0.bin", busy).file("busy1.bin", busy).directory("d/").file("d/x", "a file")
             .directory("d/x/").file("after.txt", "after").end(),
         true},
        {"a folder behind a file in it",
         TarBuilder().file("busy0.bin", busy).file("busy1.bin", busy).directory("d/").file("d/late/f", "too early")
             .directory("d/late/").file("after.txt", "after").end(),
         false},
    };
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            pathtest::removeTree(target_);
            ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
            bool ended = false;
            try {
                EXPECT_TRUE(untar(c.tar));
            } catch (const faults::ProcessExit& exit) {
                EXPECT_EQ(exit.code, 1u);
                ended = true;
            }
            EXPECT_EQ(ended, !c.succeeds);
            // Both busy files precede the entry in question, so they are complete even when the
            // run ends.
            EXPECT_EQ(readFile(target_ + L"\\busy1.bin"), busy);
            EXPECT_EQ(currentDirectory(), before_);
            if (c.succeeds) {
                EXPECT_EQ(readFile(target_ + L"\\d\\x"), "a file");
                EXPECT_FALSE(isDirectory(target_ + L"\\d\\x"));
                EXPECT_EQ(readFile(target_ + L"\\after.txt"), "after");
            } else {
                EXPECT_TRUE(logtest::logged("ERROR: Could not open file d\\late\\f"));
                EXPECT_FALSE(fileExists(target_ + L"\\after.txt"));
            }
        }
    }
}

// Atomic because the archive's files are created and written on several threads at once.
std::atomic<int> createdFiles{0};
std::atomic<int> writes{0};

HANDLE WINAPI countedCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                            DWORD flags, HANDLE model) {
    ++createdFiles;
    return sys::kernel32().CreateFileA.defaultFunction()(name, access, share, security, disposition, flags, model);
}

BOOL WINAPI countedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    ++writes;
    return sys::kernel32().WriteFile.defaultFunction()(file, data, length, written, overlapped);
}

// Under Wine every file system call is a round trip of its own: a small file
// costs one creation and one write, a large one a write per megabyte.
TEST_F(RuntimeArchive, EachFileTakesOneCreationAndAWritePerMegabyte) {
    TarBuilder tar;
    for (int i = 0; i < 50; ++i) tar.file("small" + std::to_string(i), "small");
    tar.file("large.bin", pathtest::patternBytes((5 << 20) + 7, 6)).end();
    // The counters outlive a test, so they start from zero here.
    createdFiles = 0;
    writes = 0;
    sys::ScopedSystemCall<decltype(&::CreateFileA)> creating(sys::kernel32().CreateFileA, &countedCreate);
    sys::ScopedSystemCall<decltype(&::WriteFile)> writing(sys::kernel32().WriteFile, &countedWrite);
    ASSERT_TRUE(untar(tar));
    // 50 small files and the large one. An extra probe or a second opening of a file through this
    // entry would raise the count.
    EXPECT_EQ(createdFiles.load(), 51);
    // One write for each small file and six for the large one: 5 megabytes and 7 bytes make five
    // full pieces and one of 7 bytes.
    EXPECT_EQ(writes.load(), 50 + 6);
}

// A progress bar (control 1001) in a window of this thread, recording the
// positions it is set to; messages from other threads arrive while the test
// pumps.
class ProgressWindow {
public:
    // Subclasses the bar with record(), which notes positions and passes messages on. The recorded
    // positions and the previous window procedure are static because a window procedure gets no
    // object pointer, so one instance may exist at a time and a new one starts with an empty
    // record.
    ProgressWindow() {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&init);
        window_ = CreateWindowW(L"STATIC", L"progress", WS_OVERLAPPED, 0, 0, 300, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        // For a child window the menu parameter carries the control id, here 1001, by which the
        // bar can be found from its parent.
        bar_ = CreateWindowW(PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 200, 20, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(bar_, PBM_SETRANGE32, 0, 400);
        positions().clear();
        previous() = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&record)));
    }
    // Destroying the parent destroys the bar with it.
    ~ProgressWindow() { DestroyWindow(window_); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND window() const { return window_; }
    const std::vector<int>& sent() const { return positions(); }

    // Pumps messages until the thread has ended.
    static void waitPumping(HANDLE thread) {
        // A message sent from another thread is delivered only while the receiving thread handles
        // messages. A plain wait here would hang, with the worker waiting inside its send.
        // WAIT_OBJECT_0 + 1 means that messages are there; the loop ends when the thread does, and
        // also after ten seconds without either.
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
    }

private:
    static std::vector<int>& positions() {
        static std::vector<int> recorded;
        return recorded;
    }
    static WNDPROC& previous() {
        static WNDPROC procedure = nullptr;
        return procedure;
    }
    static LRESULT CALLBACK record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == PBM_SETPOS) positions().push_back(static_cast<int>(wParam));
        // The bar's own procedure still handles the message, so it behaves as an ordinary progress
        // bar.
        return CallWindowProcW(previous(), window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    HWND bar_ = nullptr;
};

TEST_F(RuntimeArchive, ProgressCrossesTheArchiveStretchOncePerFile) {
    TarBuilder tar;
    for (int i = 0; i < 4; ++i) tar.file("f" + std::to_string(i), pathtest::patternBytes(20000, i));
    tar.end();
    pathtest::writeFile(folder_ + L"\\jre.tar.gz", tartest::gzip(tar.bytes()));
    // The total is the uncompressed tar size: the positions measure how much of the tar data was
    // read, not of the gzip file.
    const int32_t total = static_cast<int32_t>(tar.bytes().size());
    ProgressWindow progress;
    ASSERT_TRUE(untarRuntimeArchive(ansi(folder_ + L"\\jre.tar.gz"), ansi(target_), progress.window(), total));
    const std::vector<int> sent = progress.sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front(), 100);  // the first header: 512 of about 82000 bytes
    // The position may repeat but not go back, although the files are written on several threads.
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_LE(sent[i - 1], sent[i]) << "at " << i;
    for (int position : sent) {
        EXPECT_GE(position, 100);
        EXPECT_LT(position, 200);
    }
    // An entry takes 512 + 20480 bytes, since 20000 are padded to 40 blocks. At the fourth header
    // 3 * 20992 + 512 = 63488 of about 85000 bytes are read, which is about 74 percent and so a
    // position near 174.
    EXPECT_GE(sent.back(), 170);
}

TEST_F(RuntimeArchive, ProgressStaysInItsStretchWithoutAUsableTotal) {
    // Without a positive total no share can be computed and the bar stays at 100, the start of its
    // stretch. With 100 the very first header, 512 bytes, is already beyond the total, so the
    // position is held at 200 and does not run into the next stretch.
    for (int32_t total : {0, -1, 100}) {
        SCOPED_TRACE(total);
        pathtest::writeFile(folder_ + L"\\jre.tar.gz",
                            tartest::gzip(TarBuilder().file("a", "a").file("b", std::string(5000, 'b')).end().bytes()));
        ProgressWindow progress;
        ASSERT_TRUE(untarRuntimeArchive(ansi(folder_ + L"\\jre.tar.gz"), ansi(target_), progress.window(), total));
        ASSERT_FALSE(progress.sent().empty());
        for (int position : progress.sent()) EXPECT_EQ(position, total > 0 ? 200 : 100);
    }
}

TEST_F(RuntimeArchive, UnpackProgressMovesInTenStepsToThreeHundred) {
    ProgressWindow progress;
    // The function runs as a real thread, started the way its signature asks for, with the window
    // as its parameter. Its messages to the bar come from outside this thread, hence the pumping
    // wait below.
    HANDLE thread = CreateThread(nullptr, 0, unpackProgressThread, progress.window(), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ProgressWindow::waitPumping(thread);
    CloseHandle(thread);
    EXPECT_EQ(progress.sent(), (std::vector<int>{210, 220, 230, 240, 250, 260, 270, 280, 290, 300}));
}

// The preparation runs in the extraction directory, as the run sequence leaves it.
class ShippedRuntime : public testing::Test {
protected:
    // The current directory is noted before it is changed, so that TearDown can put it back. The
    // preparation is given no path: it looks for jre.tar.gz and makes jre in the current
    // directory.
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        GetCurrentDirectoryW(MAX_PATH, before_);
        ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
        installTables({}, {{kvn::message::noWritableTemp, u"No writable temporary folder."}});
    }
    void TearDown() override { SetCurrentDirectoryW(before_); }

    // A stand-in runtime laid out in a staging folder and tarred under prefix.
    void shipRuntime(const standin::HomeSetup& setup, const std::string& prefix = "") {
        const std::wstring staging = folder_ + L"\\staging";
        standin::layOutHome(staging, setup);
        TarBuilder tar;
        tartest::addTree(tar, staging, prefix);
        pathtest::writeFile(folder_ + L"\\jre.tar.gz", tartest::gzip(tar.end().bytes()));
        pathtest::removeTree(staging);
    }

    bool loadedFromShippedRuntime() const {
        // An entry point alone would also be there if some other runtime had been loaded. Asking
        // for the module by its full path ties it to the one just extracted.
        return createJavaVmEntry() != nullptr &&
               GetModuleHandleW((folder_ + L"\\jre\\bin\\server\\jvm.dll").c_str()) != nullptr;
    }

    std::wstring shownText() const {
        if (boxes_.boxes().empty()) return L"";
        const std::wstring text = boxes_.boxes()[0].text;
        // Cuts off the tail that names the log file, whose path differs from run to run. Without
        // such a tail find gives npos and the whole text is returned.
        return text.substr(0, text.find(L"\n\nLog: "));
    }

    std::wstring folder_;
    wchar_t before_[MAX_PATH]{};
    faults::BoxRecorder boxes_;
};

TEST_F(ShippedRuntime, UntarsDeletesTheArchiveAndLoadsIt) {
    shipRuntime(standin::HomeSetup());
    prepareShippedRuntime(nullptr);
    EXPECT_FALSE(fileExists(folder_ + L"\\jre.tar.gz"));
    EXPECT_TRUE(fileExists(folder_ + L"\\jre\\bin\\server\\jvm.dll"));
    EXPECT_TRUE(loadedFromShippedRuntime());
    EXPECT_TRUE(logtest::logged("JRE dir: " + ansi(folder_ + L"\\jre")));
    EXPECT_FALSE(logtest::logged("JRE is packed"));
    // The unpacking belongs to runtimes marked as packed; without that setting it does not take
    // place.
    EXPECT_FALSE(unpackFinished());
    EXPECT_TRUE(boxes_.boxes().empty());
}

// A development kit's archive: its runtime lies in an inner jre directory.
TEST_F(ShippedRuntime, PackedJarsAreUnpackedAlsoBelowAnInnerJre) {
    installTables({{kvn::config::runtimePacked, "1"}}, {});
    standin::HomeSetup setup;
    setup.kind = standin::HomeKind::developmentKit;
    // The path is relative to the kit's home. The home itself is extracted to jre, which explains
    // the doubled jre\\jre in the checks below.
    setup.packedJars = {{L"jre\\lib\\rt.jar", "the runtime's classes"}};
    shipRuntime(setup);
    prepareShippedRuntime(nullptr);
    EXPECT_TRUE(logtest::logged("JRE is packed"));
    EXPECT_EQ(readFile(folder_ + L"\\jre\\jre\\lib\\rt.jar"), "the runtime's classes");
    EXPECT_FALSE(fileExists(folder_ + L"\\jre\\jre\\lib\\rt.jar.pack"));
    EXPECT_TRUE(unpackFinished());
}

TEST_F(ShippedRuntime, ExistingJreDirectoryIsLoggedAndUsed) {
    // Makes the preparation's own attempt to create the directory fail. That is logged as an error
    // but does not stop it: the archive is extracted into the existing directory.
    ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\jre").c_str(), nullptr));
    shipRuntime(standin::HomeSetup());
    prepareShippedRuntime(nullptr);
    EXPECT_TRUE(logtest::logged("ERROR: Could not create JRE dir"));
    EXPECT_TRUE(loadedFromShippedRuntime());
}

TEST_F(ShippedRuntime, CorruptedArchiveEndsTheRun) {
    faults::ExitCatcher exits;
    // A sound gzip stream around 17 bytes that are no tar header, so the failure comes from the
    // tar reading and not from the decompression.
    pathtest::writeFile(folder_ + L"\\jre.tar.gz", tartest::gzip("not a tar archive"));
    try {
        prepareShippedRuntime(nullptr);
        ADD_FAILURE() << "the run went on";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    EXPECT_TRUE(logtest::logged("ERROR: Could not untar JRE"));
    EXPECT_EQ(shownText(), L"The bundled JRE is corrupted. If you downloaded the setup file please download it again.");
}

// Replaces the search for an installed runtime by one that finds nothing and reports no candidate
// either.
HMODULE noRuntimeFound(std::string&, std::string&, bool& candidateFound) {
    candidateFound = false;
    return nullptr;
}

TEST_F(ShippedRuntime, UnusableRuntimeFallsBackToTheSearch) {
    // Without this the outcome would depend on the machine: an installed Java would be found and
    // the run would go on.
    discoverySteps().searchForJvm = &noRuntimeFound;
    standin::HomeSetup broken;
    // The archive itself is sound and extracts normally; it is loading the file in the library's
    // place that fails. The search is tried next, and its failure ends the run.
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    shipRuntime(broken);
    faults::ExitCatcher exits;
    try {
        prepareShippedRuntime(nullptr);
        ADD_FAILURE() << "the run went on";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    EXPECT_TRUE(logtest::logged("ERROR: Could not load bundled JRE. Trying to find another JRE."));
    EXPECT_TRUE(logtest::logged("ERROR: Could not find another JRE."));
    EXPECT_EQ(shownText(), L"Could not use bundled JRE. Please send this log file to your software vendor:");
}

}  // namespace

namespace {

// An archive in indexed gzip members, read on several threads when its index
// holds and front to back from where it stops holding; what comes out is the
// archive's content either way, or the untar fails with no partial file.
class IndexedMembers : public RuntimeArchive {
protected:
    // Cut at 0, before b.bin, inside b.bin's data, before c.txt and before d.bin.
    void SetUp() override {
        // The base class has to run first, as it creates the folder and the target that the tests
        // and expectTree() use.
        RuntimeArchive::SetUp();
        files_ = {{"lib/a.bin", pathtest::patternBytes(3000, 1)},
                  {"lib/b.bin", pathtest::patternBytes(20000, 2)},
                  {"c.txt", "c"},
                  {"d.bin", pathtest::patternBytes(5000, 4)}};
        TarBuilder tar;
        tar.directory("lib/");
        for (const auto& [name, data] : files_) tar.file(name, data);
        // The cuts follow from the layout. lib/ takes 512 bytes and a.bin 512 + 3072, so b.bin
        // starts at 4096. Its data begins at 4608 and runs to 25088, with the cut at 14848 inside
        // it. c.txt takes 1024 bytes, which puts d.bin at 26112. The second list names the entry
        // that begins each member, counted from lib/ as 0. Changing a file's size means working
        // out both lists again.
        archive_ = tartest::gzipMembers(tar.end().bytes(), {0, 4096, 14848, 25088, 26112},
                                        {0, 2, kvn::gzip::kInsideEntry, 3, 4});
    }

    // Every file that exists below the target is whole; with all, every one exists.
    void expectTree(bool all, const char* what) {
        for (const auto& [name, data] : files_) {
            std::wstring path = target_ + L"\\" + std::wstring(name.begin(), name.end());
            std::replace(path.begin(), path.end(), L'/', L'\\');
            if (fileExists(path)) {
                EXPECT_EQ(readFile(path), data) << what << ": " << name;
            } else {
                EXPECT_FALSE(all) << what << ": " << name << " is missing";
            }
            // Nothing of the archive beside the target, neither its files nor its folder.
            const std::string top = name.substr(0, name.find('/'));
            EXPECT_FALSE(fileExists(folder_ + L"\\" + std::wstring(top.begin(), top.end()))) << what << ": " << top;
        }
    }

    std::vector<std::pair<std::string, std::string>> files_;
    tartest::IndexedArchive archive_;
};

TEST_F(IndexedMembers, ASoundIndexIsReadOnThreadsAndOneThatDoesNotHoldIsLeftForTheStream) {
    using kvn::gzip::Member;
    // Members are counted from 0 here and from 1 in the log, so a change to m[1] shows up as "gzip
    // member 2 of 5".
    const std::vector<Member> sound = archive_.members;
    // Applies one change to a copy, so that the cases do not influence each other.
    auto changed = [&sound](void (*change)(std::vector<Member>&)) {
        std::vector<Member> index = sound;
        change(index);
        return index;
    };
    // Where two sizes change by opposite amounts, the sums still fit and a look at the index alone
    // finds nothing; the mismatch appears when the member is inflated. The last two cases are
    // turned down from the index itself, before a member is read. All of them still succeed, since
    // the gzip data is untouched and can be read front to back.
    struct Case {
        const char* what;
        std::vector<Member> index;
        const char* logged;  // the line that tells how the archive was read
    };
    const Case cases[] = {
        {"a sound index", sound, "inflated on"},
        {"sizes that lie and still add up",
         changed([](std::vector<Member>& m) {
             m[1].uncompressedSize += 512;
             m[2].uncompressedSize -= 512;
         }),
         "gzip member 2 of 5 does not match the member index"},
        {"compressed sizes that lie and still add up",
         changed([](std::vector<Member>& m) {
             m[1].compressedSize += 7;
             m[2].compressedSize -= 7;
         }),
         "gzip member 2 of 5 does not match the member index"},
        {"a first entry that differs", changed([](std::vector<Member>& m) { m[3].firstEntry = 7; }),
         "gzip member 4 of 5 does not match the member index (the member's first entry"},
        {"a header where the member begins in a file's data",
         changed([](std::vector<Member>& m) { m[2].firstEntry = 5; }),
         "(the member does not begin with a tar header)"},
        {"members past the end", changed([](std::vector<Member>& m) { m[4].compressedSize += 100; }),
         "member index not used (the members run past the archive's end)"},
        {"a member of more than the reader takes in one piece",
         changed([](std::vector<Member>& m) {
             m[0].uncompressedSize += 64u << 20;
         }),
         "member index names members larger than"},
    };
    for (const Case& c : cases) {
        // The log grows over the cases, so the search below starts at the lines this case added.
        const size_t mark = logtest::loggedLines().size();
        EXPECT_TRUE(untarBytes(tartest::withIndex(archive_, c.index))) << c.what;
        expectTree(true, c.what);
        bool seen = false;
        const std::vector<std::string> lines = logtest::loggedLines();
        for (size_t i = mark; i < lines.size(); ++i) seen = seen || lines[i].find(c.logged) != std::string::npos;
        EXPECT_TRUE(seen) << c.what;
    }
}

TEST_F(IndexedMembers, ADamagedIndexOrMemberNeverLeavesAPartialFile) {
    std::string damagedIndex = tartest::withIndex(archive_, archive_.members);
    damagedIndex[16] = 9;  // the index's version
    std::string damagedMember = tartest::withIndex(archive_, archive_.members);
    const uint64_t third = kvn::gzip::memberOffsets(archive_.members)[2];
    // 40 bytes into the third member lies behind its 10-byte gzip header, so compressed data is
    // changed. That member holds the second part of b.bin, whose beginning comes from the member
    // before: the failure hits a file that is already under way.
    damagedMember[static_cast<size_t>(third) + 40] ^= 0x55;
    const std::string whole = tartest::withIndex(archive_, archive_.members);
    // Leaves two whole members and 30 bytes of the third. The index then describes more than the
    // file holds and is not used, and reading front to back meets the cut in the middle of b.bin.
    const std::string cut = whole.substr(0, static_cast<size_t>(third) + 30);
    struct Case {
        const char* what;
        std::string bytes;
        // A bad index alone does no harm, as the archive can be read without it. Damaged or
        // missing member data cannot be made up for by reading front to back, so those cases must
        // fail.
        bool succeeds;
        const char* logged;
    };
    const Case cases[] = {
        {"an index of another version", damagedIndex, true, "member index not used (the member index has another version)"},
        {"a member whose data is damaged", damagedMember, false, "gzip member 3 of 5 does not match the member index"},
        {"a member cut", cut, false, "member index not used"},
    };
    for (const Case& c : cases) {
        const size_t mark = logtest::loggedLines().size();
        EXPECT_EQ(untarBytes(c.bytes), c.succeeds) << c.what;
        expectTree(c.succeeds, c.what);
        bool seen = false;
        const std::vector<std::string> lines = logtest::loggedLines();
        for (size_t i = mark; i < lines.size(); ++i) seen = seen || lines[i].find(c.logged) != std::string::npos;
        EXPECT_TRUE(seen) << c.what;
    }
}

}  // namespace
