// Stubs, icons and installers from anyone: resource trees that would take
// the reader for ever or the writer past its fields, layouts the writer
// cannot rewrite, icons with more images than there are ids, and stub
// manifests whose attributes are not what they seem. Each is refused by
// name, the image is left as it was and no installer is written.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <functional>
#include <vector>

#include "icon_file.h"
#include "pe/installer_resources.h"
#include "kvnpack.h"
#include "pe/pe_resources.h"
#include "files/progress.h"
#include "test_support.h"

namespace {

using kvnpack::detail::ResourceName;
using kvnpack::detail::ResourceTree;
using kvnpacktest::fakePeWithResources;
using kvnpacktest::get32;
using kvnpacktest::kOptionalHeader;
using kvnpacktest::kSectionTable;
using kvnpacktest::readFile;
using kvnpacktest::sectionField;
using kvnpacktest::set32;
using kvnpacktest::TestFolder;
using kvnpacktest::writeFile;
namespace type = kvnpack::detail::resource_type;

// In a PE32+ optional header the data directories start at offset 112 and take 8 bytes each, an
// address and then a size. Entry 2 is the resources, so adding 4 to this constant reaches their
// size.
constexpr size_t kResourceDirectoryEntry = kOptionalHeader + 112 + 8 * 2;
// Entry 5 of the same table is the base relocations, whose address has to follow their section
// whenever that section moves.
constexpr size_t kRelocationDirectoryEntry = kOptionalHeader + 112 + 8 * 5;
// The address the resource section is loaded at. Data entries hold addresses counted from the
// start of the image, while the directory offsets count from the start of the section, so this is
// added to the former alone.
constexpr uint32_t kResourceRva = 0x2000;
// The high bit of an entry's offset field says that it leads to another directory; without it the
// offset leads to a data entry.
constexpr uint32_t kSubdirectory = 0x80000000u;

ResourceName id(uint16_t number) { return {number, {}}; }

// Appends the low 16 bits, low byte first, and drops whatever lies above them. A count passed
// through here therefore has to be 65535 at most.
void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A resource directory of id entries, each naming target.
std::string directory(uint32_t entries, uint32_t target) {
    // The first 12 bytes of a directory header say nothing about its entries. The count of named
    // entries and the count of id entries follow, which makes 16 bytes in front of the 8-byte
    // entries.
    std::string out(12, '\0');
    put16(out, 0);
    put16(out, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // Ids run upwards from 1, since the format keeps a directory's entries in ascending order
        // and repeated ids would be damage of another kind.
        put32(out, i + 1);
        put32(out, target);
    }
    return out;
}

// The fake launcher image with section as its resource section, the
// relocations moved behind it.
std::string imageWithResourceSection(std::string section) {
    // The fake image keeps its code at 0x200, its resources at 0x400 and its relocations at 0x600
    // in the file. The prefix up to 0x400 and the 0x80 relocation bytes are reused, and what lay
    // between them is replaced by section.
    const std::string base = fakePeWithResources();
    const std::string relocations = base.substr(0x600, 0x80);
    const auto size = static_cast<uint32_t>(section.size());
    // The size in the file is rounded up to 0x200 and the size in memory to 0x1000. A section of
    // 28,176 bytes takes 0x7000 bytes in the file, and the relocations behind it load at 0x2000 +
    // 0x7000 = 0x9000.
    const uint32_t rawSize = (size + 0x1FF) / 0x200 * 0x200;
    const uint32_t relocationRva = kResourceRva + (size + 0xFFF) / 0x1000 * 0x1000;
    section.resize(rawSize, '\0');
    std::string image = base.substr(0, 0x400) + section + relocations;
    // Section headers are 40 bytes long, so + 40 is the resource section and + 80 the relocations.
    // Size, address, file offset and both data directories must agree with the new layout, or the
    // reader would refuse the image for its headers before it came to the resource tree under
    // test.
    set32(image, kSectionTable + 40 + 8, size);
    set32(image, kSectionTable + 40 + 16, rawSize);
    set32(image, kSectionTable + 80 + 12, relocationRva);
    set32(image, kSectionTable + 80 + 20, 0x400 + rawSize);
    set32(image, kResourceDirectoryEntry + 4, size);
    set32(image, kRelocationDirectoryEntry, relocationRva);
    // Offset 56 is the size of the loaded image: the relocations, the last section, take one page
    // of 0x1000.
    set32(image, kOptionalHeader + 56, relocationRva + 0x1000);
    return image;
}

// A three-level tree in which every directory of a level is one and the same:
// `types` root entries name one type directory, its `names` entries one
// language directory, whose `languages` entries name one data entry of
// dataSize bytes.
std::string sharedDirectories(uint32_t types, uint32_t names, uint32_t languages, uint32_t dataSize) {
    // Offsets count from the start of the section, and each directory takes 16 + 8 * entries
    // bytes. With the arguments 1, 1, 2, 16 the type directory stands at 24, the language
    // directory at 48, the data entry at 80 and the data at 96, which makes 112 bytes altogether.
    const uint32_t typeAt = 16 + 8 * types;
    const uint32_t nameAt = typeAt + 16 + 8 * names;
    const uint32_t dataEntryAt = nameAt + 16 + 8 * languages;
    const uint32_t dataAt = dataEntryAt + 16;
    std::string section = directory(types, kSubdirectory | typeAt) + directory(names, kSubdirectory | nameAt) +
                          directory(languages, dataEntryAt);
    // A data entry is 16 bytes: the address of the data in the image, its size, a code page and a
    // reserved field.
    put32(section, kResourceRva + dataAt);
    put32(section, dataSize);
    put32(section, 0);
    put32(section, 0);
    section.append(dataSize, 'd');
    return section;
}

// Keeps the status and drops the tree, for cases in which it only matters whether the reader
// accepts the section.
kvnpack::Status readTree(const std::string& image) {
    ResourceTree tree;
    return kvnpack::detail::readResources(image, tree);
}

// The entries a tree's directories hold, as the reader counts them.
size_t entriesOf(const ResourceTree& tree) {
    // Adds up the entries of the three levels. One type with two names of one language each counts
    // 1 + 2 + 2 = 5.
    size_t entries = tree.size();
    for (const auto& [type, names] : tree) {
        entries += names.size();
        for (const auto& [name, languages] : names) entries += languages.size();
    }
    return entries;
}

TEST(ResourceBounds, EachDirectoryIsReadOnceAndTheDataStaysWithinTheImage) {
    struct Case {
        const char* what;
        std::string section;
        const char* problem;
    };
    const Case cases[] = {
        // 216,000 resources from 1.5 KB, and N cubed from any N.
        {"every entry of every level naming the same directory", sharedDirectories(60, 60, 60, 1),
         "a directory is named by more than one entry"},
        {"two types sharing one directory of names", sharedDirectories(2, 1, 1, 1),
         "a directory is named by more than one entry"},
        {"two names sharing one directory of languages", sharedDirectories(1, 2, 1, 1),
         "a directory is named by more than one entry"},
        // 3,000 languages naming one 4 KiB resource: 12 MB from 28 KB.
        {"one large resource named by thousands of entries", sharedDirectories(1, 1, 3000, 4096),
         "more bytes than the image holds"},
    };
    // The headers around each section are consistent, so the refusal has to come from the tree.
    // Both the common prefix and the particular reason are looked for, which keeps one kind of
    // damage from passing for another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kvnpack::Status status = readTree(imageWithResourceSection(c.section));
        EXPECT_NE(status.error.find("the resource section is damaged: "), std::string::npos) << status.error;
        EXPECT_NE(status.error.find(c.problem), std::string::npos) << status.error;
    }
    // One data entry named twice is no blow-up: identical resources may share it.
    EXPECT_TRUE(readTree(imageWithResourceSection(sharedDirectories(1, 1, 2, 16))));
}

TEST(ResourceBounds, TheWriterRefusesTreesItsFieldsOrTheReaderCannotHold) {
    ResourceTree atLimit;
    // Four types of names with one language each: 4 + 2 * names entries.
    const size_t names = (kvnpack::detail::kMaxResourceEntries - 4) / 2;
    // Four types share the names because a single one would have 131,070 of them, more than a
    // directory's count can hold. The highest name id is 1 + 131069 / 4 = 32768, so the casts to
    // 16 bits lose nothing.
    for (size_t n = 0; n < names; ++n) {
        atLimit[id(static_cast<uint16_t>(100 + n % 4))][id(static_cast<uint16_t>(1 + n / 4))][0] = {"", 0};
    }
    ASSERT_EQ(entriesOf(atLimit), kvnpack::detail::kMaxResourceEntries);
    std::string image = fakePeWithResources();
    ASSERT_TRUE(kvnpack::detail::writeResources(image, atLimit));
    ResourceTree back;
    ASSERT_TRUE(kvnpack::detail::readResources(image, back));
    EXPECT_TRUE(back == atLimit);

    ResourceTree overLimit = atLimit;
    // Type 100 and name 1 are in the tree already, so the second language adds exactly one entry
    // and the total is one over the limit.
    overLimit[id(100)][id(1)][1] = {"", 0};
    // Every id from 0 to 65535: one more than a directory's 16-bit count holds.
    ResourceTree allIds;
    // The counter is 32 bits wide because a 16-bit one could never pass 0xFFFF and the loop would
    // not end. The tree has 1 + 2 * 65536 = 131,073 entries, well under the total limit, so it is
    // the count of a single directory that gets it refused.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) allIds[id(3)][id(static_cast<uint16_t>(n))][0] = {"", 0};
    const std::pair<const ResourceTree*, const char*> cases[] = {
        {&overLimit, "more than 262144 entries"},
        {&allIds, "more than 65535 entries"},
    };
    for (const auto& [tree, problem] : cases) {
        SCOPED_TRACE(problem);
        const std::string before = fakePeWithResources();
        // The writer works in place, so a second copy is kept to show that a refusal leaves no
        // half-written headers behind.
        std::string written = before;
        const kvnpack::Status status = kvnpack::detail::writeResources(written, *tree);
        EXPECT_NE(status.error.find(problem), std::string::npos) << status.error;
        EXPECT_TRUE(written == before) << "the image was changed";
    }
}

TEST(ResourceBounds, LayoutsThatCannotBeRewrittenAreRefusedBeforeWriting) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        const char* problem;
    };
    // Offset 36 of the optional header is the file alignment and offset 32 the section alignment.
    // The inner lambdas capture value by copy, since they are called long after the outer ones
    // have returned.
    const auto fileAlignment = [](uint32_t value) {
        return [value](std::string& i) { set32(i, kOptionalHeader + 36, value); };
    };
    const auto sectionAlignment = [](uint32_t value) {
        return [value](std::string& i) { set32(i, kOptionalHeader + 32, value); };
    };
    const Case cases[] = {
        {"resource data at the start of the file", [](std::string& i) { set32(i, kSectionTable + 40 + 20, 0); },
         "the resource section starts inside the headers"},
        {"resource data inside the section table", [](std::string& i) { set32(i, kSectionTable + 40 + 20, 0x160); },
         "the resource section starts inside the headers"},
        {"a second section at the relocations' address, its data beyond the file",
         [](std::string& i) {
             // The section count stands 6 bytes behind the PE signature at 0x40. The third header
             // is then copied into the fourth slot, so both sections claim the same address, and
             // just the copy's file offset is moved beyond the file.
             i[0x40 + 6] = 4;
             i.replace(kSectionTable + 120, 40, i.substr(kSectionTable + 80, 40));
             set32(i, kSectionTable + 120 + 20, 0x10000);
         },
         "more than one section follows the resource section"},
        {"relocations whose data lies beyond the file", [](std::string& i) { set32(i, kSectionTable + 80 + 20, 0x10000); },
         "a section behind the resource section runs past the end of the file"},
        {"relocations whose data runs past the file", [](std::string& i) { set32(i, kSectionTable + 80 + 16, 0x200); },
         "a section behind the resource section runs past the end of the file"},
        // Found by fuzzing: the grown section's data was read back from the code.
        {"code whose addresses run over the resources'",
         [](std::string& i) { set32(i, kSectionTable + 8, 0x2000); },
         "a section before the resource section in the table reaches into its addresses"},
        {"a file alignment of 0xFFFFFFFF", fileAlignment(0xFFFFFFFFu), "file alignment 0xFFFFFFFF"},
        {"a file alignment of 2^31", fileAlignment(0x80000000u), "file alignment 0x80000000"},
        {"a file alignment of 128 KiB", fileAlignment(0x20000), "file alignment 0x20000"},
        {"a file alignment below 512", fileAlignment(0x100), "file alignment 0x100"},
        {"a file alignment that is no power of two", fileAlignment(0x600), "file alignment 0x600"},
        {"a section alignment of 0xFFFFFFFF", sectionAlignment(0xFFFFFFFFu), "section alignment 0xFFFFFFFF"},
        {"a section alignment below the file alignment", sectionAlignment(0x100), "section alignment 0x100"},
        {"sections that would end beyond 4 GiB of memory",
         [](std::string& i) {
             // Section and resource directory move together, so that the directory still points
             // into the section. The new resources fill the last page below 4 GiB, which leaves no
             // address for the relocations behind them.
             set32(i, kSectionTable + 40 + 12, 0xFFFFF000u);
             set32(i, kResourceDirectoryEntry, 0xFFFFF000u);
         },
         "beyond 4 GiB"},
    };
    // A valid tree, so that a refusal can only come from the layout. Its 3,000 bytes exceed the
    // 0x200 the resources have in the file, so the section must grow and the relocations must
    // move, which is where the layout matters.
    ResourceTree tree;
    tree[id(type::version)][id(1)][0x409] = {std::string(3000, 'v'), 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change is made to before and the copy taken afterwards: the comparison is with the
        // damaged image as it was handed in, not with the intact one.
        std::string before = fakePeWithResources();
        c.change(before);
        std::string image = before;
        const kvnpack::Status status = kvnpack::detail::writeResources(image, tree);
        EXPECT_NE(status.error.find(c.problem), std::string::npos) << status.error;
        EXPECT_TRUE(image == before) << "the image was changed";
    }
}

// A resource of no bytes still has an address inside its section, wherever
// the layout puts it: the written section always reads back.
TEST(ResourceBounds, EmptyResourcesReadBackWhereverTheyFall) {
    // The first resource pushes the empty one along. Over 0x1100 bytes the end of the data crosses
    // the 0x200 boundaries of the file and one 0x1000 page boundary, the places where an empty
    // resource could come to stand at the very end of the section.
    for (size_t size = 0; size <= 0x1100; size += 8) {
        SCOPED_TRACE(size);
        ResourceTree tree;
        tree[id(10)][id(1)][0] = {std::string(size, 'x'), 0};
        tree[id(10)][id(2)][0] = {"", 0};
        std::string image = fakePeWithResources();
        ASSERT_TRUE(kvnpack::detail::writeResources(image, tree));
        ResourceTree back;
        const kvnpack::Status read = kvnpack::detail::readResources(image, back);
        ASSERT_TRUE(read) << read.error;
        EXPECT_TRUE(back == tree);
    }
}

// Breaks off inside the requestedExecutionLevel tag, behind a blank, so that a test can put in raw
// attribute text, even malformed text. kManifestEnd closes the tag and contains no quote of its
// own.
const char kManifestStart[] =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo><security>"
    "<requestedPrivileges><requestedExecutionLevel ";
const char kManifestEnd[] = "/></requestedPrivileges></security></trustInfo></assembly>";

// The manifest is put under id 1 and language 0x409, the place builtManifest() reads it from.
ResourceTree stubTree(const std::string& levelAttributes) {
    ResourceTree tree;
    tree[id(type::manifest)][id(1)][0x409] = {kManifestStart + levelAttributes + kManifestEnd, 0};
    return tree;
}

// Runs the whole way from a stub to an installer in a temporary folder. buildFrom() writes the
// stub and a JSON manifest, loads the manifest and builds to outPath; builtManifest() then takes
// the execution level's manifest back out of the result. stubWith() makes the stubs whose trees
// are well formed.
class StubFromAnyone : public ::testing::Test {
protected:
    void SetUp() override { writeFile(folder.path("data.txt"), "data"); }
    // fields is pasted in behind the payload array, so it has to be empty or start with a comma.
    // An error from loading comes back the same way as one from building, which is why the callers
    // check the text and not just the failure.
    kvnpack::Status buildFrom(const std::string& stub, const std::string& fields,
                              const std::optional<std::string>& icon = std::nullopt) {
        writeFile(stubPath, stub);
        writeFile(manifestPath, "{\"payload\": [{\"name\": \"data.txt\", \"file\": \"data.txt\"}]" + fields + "}");
        kvnpack::Manifest manifest;
        if (kvnpack::Status loaded = kvnpack::loadManifest(manifestPath, manifest); !loaded) return loaded;
        // Sets the icon's bytes directly after loading, so a generated icon needs neither a file
        // nor an "icon" field.
        if (icon) manifest.resources.iconBytes = icon;
        return kvnpack::buildInstaller(stubPath, manifest, outPath);
    }
    std::string stubWith(const ResourceTree& tree) {
        std::string image = fakePeWithResources();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(kvnpack::detail::writeResources(image, tree));
        return image;
    }
    std::string builtManifest() {
        uint64_t end = 0;
        // The installer is the image with the DataFile behind it. The end of the last section
        // tells where to cut, so that the reader is given the image alone.
        EXPECT_TRUE(kvnpack::endOfLastSection(outPath, end));
        ResourceTree tree;
        EXPECT_TRUE(kvnpack::detail::readResources(readFile(outPath).substr(0, static_cast<size_t>(end)), tree));
        // Looking up a missing key with [] adds an empty resource, so an installer without the
        // manifest shows up as a failed comparison with an empty string.
        return tree[id(type::manifest)][id(1)][0x409].bytes;
    }

    // Has to stay the first member: members are initialised in the order they are declared, and
    // the three paths are made from it.
    TestFolder folder;
    std::string stubPath = folder.path("stub.exe");
    std::string manifestPath = folder.path("manifest.json");
    std::string outPath = folder.path("setup.exe");
};

TEST_F(StubFromAnyone, DamagedStubsAreRefusedByNameAndNoInstallerIsWritten) {
    const std::pair<std::string, const char*> cases[] = {
        {imageWithResourceSection(sharedDirectories(40, 40, 40, 1)), "a directory is named by more than one entry"},
        {[] {
             std::string image = fakePeWithResources();
             set32(image, kOptionalHeader + 36, 0xFFFFFFFFu);
             return image;
         }(),
         "file alignment 0xFFFFFFFF"},
    };
    for (const auto& [stub, problem] : cases) {
        SCOPED_TRACE(problem);
        // The version field is there to make the build touch the resources at all. Without a
        // resource field the stub would be copied as it is and its damage would not be noticed.
        const kvnpack::Status status = buildFrom(stub, R"(, "version": {"fileVersion": "1.0"})");
        // rfind with position 0 can match nowhere but at the start, so this requires the message
        // to begin with the stub's path.
        EXPECT_EQ(status.error.rfind(stubPath + ": ", 0), 0u) << status.error;
        EXPECT_NE(status.error.find(problem), std::string::npos) << status.error;
        EXPECT_FALSE(kvnpacktest::fileExists(outPath));
    }
}

// The level is the quoted value right behind "level", "=" and any blanks;
// anything else is no level attribute, whatever quotes follow it.
TEST_F(StubFromAnyone, TheLevelAttributeIsReadWhereItStands) {
    struct Case {
        const char* attributes;
        const char* written;  // nullptr: refused, the stub has no level to set
    };
    // "xlevel" must not be taken for "level", and the quotes of uiAccess must not be taken for the
    // level's when its own are missing. In the last case the value never closes, because no quote
    // follows in the rest of the manifest.
    const Case cases[] = {
        {"level=\"asInvoker\" uiAccess=\"false\"", "level=\"requireAdministrator\" uiAccess=\"false\""},
        {"level = 'asInvoker'", "level = 'requireAdministrator'"},
        {"uiAccess=\"false\"\n\tlevel\t=\r\n\"highestAvailable\"", "uiAccess=\"false\"\n\tlevel\t=\r\n\"requireAdministrator\""},
        {"xlevel=\"a\" level=\"asInvoker\"", "xlevel=\"a\" level=\"requireAdministrator\""},
        {"level=asInvoker uiAccess=\"false\"", nullptr},
        {"level uiAccess=\"false\"", nullptr},
        {"level=\"asInvoker", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const kvnpack::Status status = buildFrom(stubWith(stubTree(c.attributes)), R"(, "executionLevel": "requireAdministrator")");
        if (!c.written) {
            EXPECT_NE(status.error.find("has no requestedExecutionLevel with a level"), std::string::npos) << status.error;
            EXPECT_FALSE(kvnpacktest::fileExists(outPath));
            continue;
        }
        ASSERT_TRUE(status) << status.error;
        // Just the text between the quotes may differ. The kind of quote, the blanks and line
        // breaks around "=" and the other attributes come through byte for byte.
        EXPECT_EQ(builtManifest(), kManifestStart + std::string(c.written) + kManifestEnd);
        std::string report;
        ASSERT_TRUE(kvnpack::inspect(outPath, report));
        EXPECT_NE(report.find("execution level: requireAdministrator\n"), std::string::npos) << report;
        // The cases share outPath. An installer left by an accepted case would make the later
        // refused ones fail their check that none was written.
        std::remove(outPath.c_str());
    }
}

// An .ico whose images all lie on the same 8 bytes.
std::string iconOf(uint32_t images) {
    // The directory is a 6-byte header, with type 1 for icons, and 16 bytes per image. For three
    // images the shared data starts at 6 + 48 = 54, right behind the last entry.
    std::string ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, images);
    const uint32_t dataAt = 6 + 16 * images;
    for (uint32_t i = 0; i < images; ++i) {
        // 16 by 16 pixels, one plane, 32 bits. The length is given because the text holds zero
        // bytes and would end at the first of them.
        ico += std::string("\x10\x10\0\0\1\0\x20\0", 8);
        put32(ico, 8);
        put32(ico, dataAt);
    }
    return ico + "IMAGE..!";
}

TEST_F(StubFromAnyone, IconsWhoseImagesDoNotFitTheIdsAreRefused) {
    // The stub's own icons: group 1001 of ids 1 and 2, which the new icon
    // replaces, and icons 7 and 8, which stay: 65,533 ids are free.
    ResourceTree tree = stubTree("level=\"asInvoker\"");
    // A group resource has the 6-byte header of an icon file but 14-byte entries, in which a
    // 16-bit image id at offset 12 takes the place of the 32-bit file offset. Two empty entries
    // make 28 bytes, and the next two lines write the low bytes of their ids.
    tree[id(type::groupIcon)][id(1001)][0x409] = {iconOf(2).substr(0, 6) + std::string(28, '\0'), 0};
    tree[id(type::groupIcon)][id(1001)][0x409].bytes[6 + 12] = 1;
    tree[id(type::groupIcon)][id(1001)][0x409].bytes[6 + 14 + 12] = 2;
    // Ids run from 1 to 65535. The group gives back 1 and 2, and 7 and 8 stay taken, which leaves
    // 65535 - 2 = 65533.
    for (uint16_t image : {1, 2, 7, 8}) tree[id(type::icon)][id(image)][0x409] = {"old", 0};
    const std::string stub = stubWith(tree);

    // One image too many once wrapped the ids round to 0, two made the build loop for ever.
    for (uint32_t images : {65534u, 65535u}) {
        SCOPED_TRACE(images);
        const kvnpack::Status status = buildFrom(stub, "", iconOf(images));
        EXPECT_NE(status.error.find("icon: has " + std::to_string(images) + " images, but the stub leaves only 65533 icon ids free"),
                  std::string::npos)
            << status.error;
        EXPECT_FALSE(kvnpacktest::fileExists(outPath));
    }

    // The largest icon that fits: together with 7 and 8 it makes 65,535 icon names, exactly what
    // one directory can count.
    ASSERT_TRUE(buildFrom(stub, "", iconOf(65533)));
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    // The report describes more than 65,000 images, so a failure prints just its beginning.
    EXPECT_EQ(report.find("resources: cannot be read"), std::string::npos) << report.substr(0, 2000);
    size_t images = 0;
    // The images are alike and give the same text each time, so counting its occurrences counts
    // the images the group names. Icons 7 and 8 belong to no group and do not add to it.
    for (size_t at = report.find("16x16 32-bit 8 bytes"); at != std::string::npos; at = report.find("16x16 32-bit 8 bytes", at + 1)) {
        ++images;
    }
    EXPECT_EQ(images, 65533u);
}

TEST_F(StubFromAnyone, ASignalStopsTheResourceStep) {
    const std::string stub = stubWith(stubTree("level=\"asInvoker\""));
    // Must exist before the signal is raised, as SIGTERM would otherwise end the test process. The
    // stub is made earlier, so the interruption meets the build and not the preparation.
    const kvnpack::InterruptWatch watch;
    std::raise(SIGTERM);
    // Asks for both an icon and a level, a request that would succeed without the signal, so the
    // error can only stem from the interruption.
    const kvnpack::Status status = buildFrom(stub, R"(, "executionLevel": "requireAdministrator")", iconOf(3));
    EXPECT_NE(status.error.find("interrupted"), std::string::npos) << status.error;
    EXPECT_FALSE(kvnpacktest::fileExists(outPath));
}

}  // namespace
