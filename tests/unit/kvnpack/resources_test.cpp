// The resource section writer and the manifest's icon, version information
// and execution level, over small PE images laid out as the launcher is.
#include <gtest/gtest.h>

#include <functional>

#include "core/pe_layout.h"
#include "icon_file.h"
#include "pe/installer_resources.h"
#include "kvnpack.h"
#include "pe/pe_resources.h"
#include "test_support.h"

namespace {

using kvnpack::detail::ResourceName;
using kvnpack::detail::ResourceTree;
using kvnpacktest::fakePeWithResources;
using kvnpacktest::get32;
using kvnpacktest::kOptionalHeader;
using kvnpacktest::kSectionTable;
using kvnpacktest::sectionField;
using kvnpacktest::set32;
using kvnpacktest::patternBytes;
using kvnpacktest::readFile;
using kvnpacktest::TestFolder;
using kvnpacktest::writeFile;
namespace type = kvnpack::detail::resource_type;

ResourceName id(uint16_t number) { return {number, {}}; }
// A resource goes by a number or by a name. Names are UTF-16 in the section, hence the string
// type, and the number stays 0.
ResourceName named(std::u16string name) { return {0, std::move(name)}; }

// "asInvoker" occurs once in this text, which lets a test work out the expected manifest by
// replacing that one word.
const char kStubManifest[] =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo><security>"
    "<requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

// The resources the launcher carries, in small: an icon group 1001 of two
// images, an icon no group names, a version resource and the manifest.
ResourceTree launcherLikeTree() {
    ResourceTree tree;
    // Header of an icon group: a reserved zero, type 1 and a count of 2. The explicit length keeps
    // the zero bytes in the string.
    std::string group("\0\0\1\0\2\0", 6);
    for (uint16_t image = 1; image <= 2; ++image) {
        // Twelve bytes for size, planes, depth and a stated length of 8, followed by the image's
        // id in two bytes. The image data is longer, "old image 1" having 11 bytes, so a report of
        // 8 bytes shows that the figure was taken from the group.
        group += std::string("\x10\x10\0\0\1\0\x20\0\x08\0\0\0", 12);
        group += static_cast<char>(image);
        group += '\0';
        tree[id(type::icon)][id(image)][0x409] = {"old image " + std::to_string(image), 0};
    }
    // Stands in no group, so replacing the group's icon must neither remove it nor give its id to
    // a new image.
    tree[id(type::icon)][id(7)][0x409] = {"another icon", 0};
    tree[id(type::groupIcon)][id(1001)][0x409] = {group, 0};
    tree[id(type::version)][id(1)][0x409] = {"old version", 0};
    tree[id(type::manifest)][id(1)][0x409] = {kStubManifest, 0};
    return tree;
}

// Makes a stub with the writer under test itself. A failed write is recorded by the EXPECT, and
// the image is returned all the same.
std::string stubImage(const ResourceTree& tree) {
    std::string image = fakePeWithResources();
    EXPECT_TRUE(kvnpack::detail::writeResources(image, tree));
    return image;
}

// The PE checksum, as the image format defines it, written out plainly.
uint32_t referenceChecksum(const std::string& image) {
    uint32_t sum = 0;
    for (size_t at = 0; at < image.size(); at += 2) {
        // Leaves out the checksum field, four bytes and so two words, since the sum cannot include
        // itself.
        if (at == kOptionalHeader + 64 || at == kOptionalHeader + 66) continue;
        uint32_t word = static_cast<unsigned char>(image[at]);
        // In an image of odd length the last byte counts as a word whose high byte is zero.
        if (at + 1 < image.size()) word |= uint32_t{static_cast<unsigned char>(image[at + 1])} << 8;
        sum += word;
        // Folds the carry back in after each addition. Two 16-bit values carry at most 1, so
        // adding 1 is enough: 0xFFFF + 2 = 0x10001 becomes 0x0001 + 1 = 2.
        if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;
    }
    // The length is added in full 32 bits after the folding, so a file of another size gets
    // another checksum even if its additional bytes are zero.
    return sum + static_cast<uint32_t>(image.size());
}

TEST(ResourceSection, TreeRoundTripsThroughTheSection) {
    ResourceTree tree = launcherLikeTree();
    // Together these cover what a section has to keep apart: names and numbers on the same level,
    // two languages of one resource, a code page other than 0, an odd length with more data to
    // place, and a resource of no bytes.
    tree[named(u"KVNDATA")][named(u"FIRST")][0] = {patternBytes(1001, 3), 1252};
    tree[named(u"KVNDATA")][named(u"FIRST")][0x407] = {"x", 0};
    tree[named(u"KVNDATA")][id(5)][0x409] = {"", 0};
    std::string image = fakePeWithResources();
    ASSERT_TRUE(kvnpack::detail::writeResources(image, tree));
    ResourceTree back;
    ASSERT_TRUE(kvnpack::detail::readResources(image, back));
    EXPECT_TRUE(back == tree);
}

TEST(ResourceSection, GrownSectionMovesTheRelocationsAndKeepsTheImageWhole) {
    const std::string before = fakePeWithResources();
    // The second argument of sectionField() is the section, counted from 0, and the third the
    // offset in its header: 8 is the size in memory, 12 the address, 16 the size in the file and
    // 20 the file offset.
    const std::string relocations = before.substr(sectionField(before, 2, 20), 0x80);
    ResourceTree tree;
    // Much more than the 0x200 bytes the resources have in the file, so the relocations cannot
    // stay where they are in the file or in memory.
    tree[id(10)][id(1)][0] = {patternBytes(9000, 1), 0};
    std::string image = before;
    ASSERT_TRUE(kvnpack::detail::writeResources(image, tree));

    // Larger than the data alone, because the three directories and the data entry lie in the
    // section too. Were it 9,088 bytes, the raw size would be 0x2400, the relocations would load
    // at 0x5000 and start at 0x2800 in the file, and the loaded image would be 0x6000 long.
    const uint32_t resourceSize = sectionField(image, 1, 8);
    EXPECT_GT(resourceSize, 9000u);
    EXPECT_EQ(sectionField(image, 1, 16), (resourceSize + 0x1FF) / 0x200 * 0x200) << "raw size, file-aligned";
    EXPECT_EQ(get32(image, kOptionalHeader + 112 + 16 + 4), resourceSize) << "resource directory size";
    const uint32_t relocationAddress = sectionField(image, 2, 12);
    EXPECT_EQ(relocationAddress, (0x2000 + resourceSize + 0xFFF) / 0x1000 * 0x1000);
    EXPECT_EQ(get32(image, kOptionalHeader + 112 + 40), relocationAddress) << "base relocation directory";
    EXPECT_EQ(get32(image, kOptionalHeader + 56), relocationAddress + 0x1000) << "SizeOfImage";
    EXPECT_EQ(sectionField(image, 2, 20), 0x400 + sectionField(image, 1, 16));
    EXPECT_EQ(image.substr(sectionField(image, 2, 20), 0x80), relocations);
    // The bytes from 0x200 to 0x400, in front of the resource section, must be the same in both
    // images.
    EXPECT_EQ(image.substr(0, 0x400).substr(0x200), before.substr(0x200, 0x200)) << "the code stays where it was";

    // The launcher finds the DataFile where the image ends.
    const kvn::PeLayout layout = kvn::readPeLayout([&](uint64_t at, void* buffer, size_t size) {
        if (at + size > image.size()) return false;
        image.copy(static_cast<char*>(buffer), size, static_cast<size_t>(at));
        return true;
    });
    // Nothing may lie behind the last section, or a DataFile appended to the image would not start
    // where the launcher looks for it.
    EXPECT_EQ(layout.endOfLastSection(), image.size());
    // The checksum stored by the writer and the one peChecksum() works out are both held against
    // the separate calculation above, so a mistake common to the two would still show.
    EXPECT_EQ(get32(image, kOptionalHeader + 64), referenceChecksum(image));
    EXPECT_EQ(kvnpack::detail::peChecksum(image), referenceChecksum(image));
}

TEST(ResourceSection, LayoutsItCannotRewriteAreRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::string image;
        const char* problem;
    };
    std::string withoutResources = fakePeWithResources();
    // Clears the address of the resource directory and leaves the section itself in place: the
    // directory is what decides whether the image has resources.
    set32(withoutResources, kOptionalHeader + 112 + 16, 0);
    const Case cases[] = {
        {"a section that is not the relocations behind it", fakePeWithResources(false),
         "followed by a section other than the base relocations"},
        {"no resource directory", withoutResources, "has no resource section"},
        {"no alignment", kvnpacktest::fakePe(2), "no section or file alignment"},
        {"not a PE image", "MZ", "not a PE image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer gets a copy, so that the case's own image is there to compare with
        // afterwards.
        std::string image = c.image;
        const kvnpack::Status status = kvnpack::detail::writeResources(image, launcherLikeTree());
        EXPECT_NE(status.error.find(c.problem), std::string::npos) << status.error;
        EXPECT_EQ(image, c.image);
    }
}

TEST(ResourceSection, DamagedSectionIsRefusedByName) {
    const std::string intact = stubImage(launcherLikeTree());
    // The section's offset in the file. The root directory stands at its start, so the bytes
    // changed below can be counted from here.
    const size_t section = sectionField(intact, 1, 20);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Bytes 14 and 15 of the root directory are its count of id entries; 0x7FFF of them would need
    // 262,136 bytes. Offset 20 is where the first entry points: 16 bytes of header and 4 of id
    // come before it. Clearing its high bit turns the directory it names into a data entry. The
    // last case leaves 16 bytes in the file, the root's header without its entries.
    const Case cases[] = {
        {"more root entries than the section holds", [&](std::string& i) { i[section + 14] = '\xFF'; i[section + 15] = '\x7F'; }},
        {"a type directory outside the section", [&](std::string& i) { set32(i, section + 20, 0x80FFFFF0u); }},
        {"a data entry where a directory belongs", [&](std::string& i) { set32(i, section + 20, get32(i, section + 20) & 0x7FFFFFFF); }},
        // The directories of the launcher-like tree take 304 bytes (a root of
        // four types, four type directories of 3, 1, 1 and 1 names, six
        // language directories); its first data entry follows them.
        {"resource data beyond the file", [&](std::string& i) { set32(i, section + 304, 0x7FFFFFF0u); }},
        {"a section cut to its root directory", [&](std::string& i) { set32(i, kSectionTable + 40 + 16, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = intact;
        c.damage(image);
        ResourceTree tree;
        const kvnpack::Status status = kvnpack::detail::readResources(image, tree);
        EXPECT_NE(status.error.find("the resource section is damaged"), std::string::npos) << status.error;
    }
}

// A manifest with resources, built behind a stub that carries the launcher's resources.
class InstallerResources : public ::testing::Test {
protected:
    // The stub carries an icon, a version and a manifest of its own, so the tests show them being
    // replaced and not just added. The icon and the payload are put beside manifest.json, which
    // names them without a folder.
    void SetUp() override {
        writeFile(stubPath, stubImage(launcherLikeTree()));
        writeFile(folder.path("app.ico"), icon);
        writeFile(folder.path("data.txt"), "data");
    }
    // fields follows the payload array directly and so needs a leading comma unless it is empty.
    // Loading errors are returned like building errors, so a test of bad fields need not know
    // which of the two steps refuses them.
    kvnpack::Status buildFrom(const std::string& fields) {
        writeFile(manifestPath, "{\"payload\": [{\"name\": \"data.txt\", \"file\": \"data.txt\"}]" + fields + "}");
        kvnpack::Manifest manifest;
        if (kvnpack::Status loaded = kvnpack::loadManifest(manifestPath, manifest); !loaded) return loaded;
        return kvnpack::buildInstaller(stubPath, manifest, outPath);
    }
    // The installer's image before its DataFile and its resources.
    ResourceTree builtResources(std::string* image = nullptr) {
        // Cuts off the DataFile before reading. A caller that passes image gets the cut image as
        // well, and its length is the offset at which the DataFile begins.
        uint64_t end = 0;
        EXPECT_TRUE(kvnpack::endOfLastSection(outPath, end));
        const std::string stub = readFile(outPath).substr(0, static_cast<size_t>(end));
        ResourceTree tree;
        EXPECT_TRUE(kvnpack::detail::readResources(stub, tree));
        if (image) *image = stub;
        return tree;
    }

    // Declared before the paths because they are initialised from it, in the order of declaration.
    TestFolder folder;
    std::string stubPath = folder.path("stub.exe");
    std::string manifestPath = folder.path("manifest.json");
    std::string outPath = folder.path("setup.exe");
    // Three images of different sizes, one more than the stub's group has, so the new icon cannot
    // simply take over the old ids.
    std::string icon = icontest::iconFile({{16, 0xFF0000FF}, {32, 0xFF00FF00}, {48, 0xFFFF0000}});
};

TEST_F(InstallerResources, IconVersionAndLevelReachTheStubAndTheDataFileStillHolds) {
    ASSERT_TRUE(buildFrom(R"(, "icon": "app.ico", "executionLevel": "highestAvailable",
        "version": {"fileVersion": "2.10.0.7", "productVersion": "2.10", "productName": "Gr\u00f6\u00dfe",
                    "companyName": "Example Ltd", "fileDescription": "Example setup", "copyright": "(c) 2027"})"));
    std::string image;
    ResourceTree tree = builtResources(&image);

    // The group names the new images by the lowest ids free; icon 7 stays.
    const std::string& group = tree[id(type::groupIcon)][id(1001)][0x409].bytes;
    // A 6-byte header and 14 bytes for each of the three images, 48 in all.
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    EXPECT_EQ(group.substr(0, 6), icon.substr(0, 6));
    // Replacing the group frees 1 and 2, and 3 is the next id not in use; 7 is still taken.
    const uint16_t expectedIds[] = {1, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first 12 bytes of an entry are the same in the file and in the group. After them the
        // file has a 4-byte offset and the group a 2-byte id, hence the steps of 16 and 14.
        EXPECT_EQ(group.substr(6 + 14 * i, 12), icon.substr(6 + 16 * i, 12));
        // The casts to unsigned char keep a byte of 0x80 or more from turning negative and setting
        // the upper bits of the id.
        const uint16_t imageId = static_cast<uint16_t>(static_cast<unsigned char>(group[6 + 14 * i + 12]) |
                                                       static_cast<unsigned char>(group[6 + 14 * i + 13]) << 8);
        EXPECT_EQ(imageId, expectedIds[i]);
        const uint32_t size = get32(icon, 6 + 16 * i + 8);
        // Follows the id from the group to the icon resource and compares it with the bytes the
        // icon file's own entry points to, so swapped images would be noticed.
        EXPECT_EQ(tree[id(type::icon)][id(imageId)][0x409].bytes, icon.substr(get32(icon, 6 + 16 * i + 12), size));
    }
    // Three new images and icon 7. The old images 1 and 2 must be overwritten and not kept beside
    // the new ones.
    EXPECT_EQ(tree[id(type::icon)].size(), 4u);
    EXPECT_EQ(tree[id(type::icon)][id(7)][0x409].bytes, "another icon");

    std::string manifest = tree[id(type::manifest)][id(1)][0x409].bytes;
    // The expected text differs from the stub's in the level alone, so a manifest that was written
    // anew or lost its uiAccess would fail.
    const std::string expectedManifest =
        std::string(kStubManifest).replace(std::string(kStubManifest).find("asInvoker"), 9, "highestAvailable");
    EXPECT_EQ(manifest, expectedManifest);

    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("checksum: 0x"), std::string::npos);
    EXPECT_NE(report.find(" (holds)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("icon: 16x16 32-bit 1128 bytes, 32x32 32-bit 4264 bytes, 48x48 32-bit 9640 bytes\n"
                          "version: file 2.10.0.7, product 2.10.0.0\n"
                          "  CompanyName = \"Example Ltd\"\n"
                          "  FileDescription = \"Example setup\"\n"
                          "  FileVersion = \"2.10.0.7\"\n"
                          "  LegalCopyright = \"(c) 2027\"\n"
                          "  ProductName = \"Gr\xC3\xB6\xC3\x9F" "e\"\n"
                          "  ProductVersion = \"2.10\"\n"
                          "execution level: highestAvailable\n"),
              std::string::npos)
        << report;
    kvn::DataFileTables tables;
    // The DataFile is looked for at the end of the rewritten image, whose length is no longer the
    // stub's. Reading its tables without an error shows that its place was worked out after the
    // resources had changed.
    EXPECT_EQ(kvnpacktest::readTables(readFile(outPath), image.size(), "en", tables), kvn::DataFileError::none);
}

TEST_F(InstallerResources, EachExecutionLevelIsWrittenAsNamed) {
    // The first level is the one the stub has already, so a replacement that changes nothing has
    // to succeed as well.
    for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(buildFrom(std::string(", \"executionLevel\": \"") + level + "\""));
        std::string report;
        ASSERT_TRUE(kvnpack::inspect(outPath, report));
        EXPECT_NE(report.find(std::string("execution level: ") + level + "\n"), std::string::npos) << report;
        // The stub's own two images: setting a level must leave the icon alone.
        EXPECT_NE(report.find("icon: 16x16 32-bit 8 bytes, 16x16 32-bit 8 bytes\n"), std::string::npos) << report;
    }
}

TEST_F(InstallerResources, WithoutResourceFieldsTheStubIsCopiedUnchanged) {
    ASSERT_TRUE(buildFrom(""));
    // Compares the whole length of the stub, headers and checksum included, so even rewriting the
    // same resources in another order would be noticed.
    EXPECT_EQ(readFile(outPath).substr(0, readFile(stubPath).size()), readFile(stubPath));
}

TEST_F(InstallerResources, BadFieldsAreRefusedByName) {
    writeFile(folder.path("text.ico"), "not an icon");
    // Three images need a directory of 6 + 3 * 16 = 54 bytes, and 20 end inside its first entry.
    writeFile(folder.path("short.ico"), icon.substr(0, 20));
    // One byte less leaves the directory whole but takes the end off the last image, which is why
    // the message names image 3.
    writeFile(folder.path("cut.ico"), icon.substr(0, icon.size() - 1));
    struct Case {
        const char* fields;
        const char* error;
    };
    // A version has one to four parts of 16 bits each: 65536 is one too large, a fifth part one
    // too many, and an empty part is no number. For the missing icon just the field's name is
    // checked, as the wording behind it is not fixed here.
    const Case cases[] = {
        {R"("icon": 5)", "icon: must be a string"},
        {R"("icon": "missing.ico")", "icon: "},
        {R"("icon": "text.ico")", "text.ico is not an icon file (.ico)"},
        {R"("icon": "short.ico")", "short.ico is cut short: its directory names 3 images"},
        {R"("icon": "cut.ico")", "cut.ico is damaged: image 3 lies outside the file"},
        {R"("version": "1.0")", "version: must be an object"},
        {R"("version": {"productName": "x"})", "version.fileVersion: missing"},
        {R"("version": {"fileVersion": "1.2.3.4.5"})", "version.fileVersion: \"1.2.3.4.5\" is no version"},
        {R"("version": {"fileVersion": "1.65536"})", "version.fileVersion: \"1.65536\" is no version"},
        {R"("version": {"fileVersion": "1..2"})", "version.fileVersion: \"1..2\" is no version"},
        {R"("version": {"fileVersion": "1", "productVersion": "v2"})", "version.productVersion: \"v2\" is no version"},
        {R"("version": {"fileVersion": "1", "vendor": "x"})", "version.vendor: unknown field"},
        {R"("version": {"fileVersion": 1})", "version.fileVersion: must be a string"},
        {R"("executionLevel": "admin")", "executionLevel: must be \"asInvoker\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The cases are written without the comma that buildFrom() needs, so it is added here.
        const kvnpack::Status status = buildFrom(std::string(", ") + c.fields);
        EXPECT_NE(status.error.find(c.error), std::string::npos) << status.error;
        EXPECT_FALSE(kvnpacktest::fileExists(outPath));
    }
}

TEST_F(InstallerResources, StubWithoutAManifestResourceCannotTakeALevel) {
    ResourceTree tree = launcherLikeTree();
    tree.erase(id(type::manifest));
    // Replaces the stub that SetUp() wrote with one that differs in the missing manifest alone.
    writeFile(stubPath, stubImage(tree));
    const kvnpack::Status status = buildFrom(R"(, "executionLevel": "asInvoker")");
    // The message has to name both the field that asked for the level and the stub that cannot
    // take it, since either could be the one to change.
    EXPECT_NE(status.error.find("executionLevel: " + stubPath + ": has no manifest resource"), std::string::npos)
        << status.error;
}

}  // namespace
