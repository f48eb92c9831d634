// The shipped runtime: "jre.tar.gz" made from a runtime folder (the same
// bytes from the same tree, in a fixed order, with links followed), the
// check that a folder or an archive holds a Windows x64 runtime home at its
// root, and a given archive read whole as the launcher reads it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/config_ids.h"
#include "core/gzip_members.h"
#include "core/tar_header.h"
#include "kvnpack.h"
#include "runtime_archive/runtime_archive.h"
#include "runtime_archive/runtime_check.h"
#include "test_support.h"

using namespace kvnpacktest;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

void put16(std::string& image, size_t offset, unsigned value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

// The stub's PE image with another machine and optional-header magic.
std::string peImage(unsigned machine, unsigned magic) {
    std::string image = fakePe();
    put16(image, 0x44, machine);
    put16(image, 0x58, magic);
    return image;
}

const std::string kElf = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(57, '\0');
const std::string kMachO = std::string("\xCF\xFA\xED\xFE\x07\x00\x00\x01", 8) + std::string(56, '\0');

// A Windows x64 runtime home as a jlink image lays one out.
Files windowsRuntime(const std::string& jvmFolder = "server") {
    return {{"bin/java.exe", fakePe()},
            {"bin/" + jvmFolder + "/jvm.dll", fakePe()},
            {"conf/security/java.security", "security properties"},
            {"legal/java.base/LICENSE", "license text"},
            {"lib/modules", patternBytes(70000, 5)},
            {"release", "JAVA_VERSION=\"17.0.9\"\n"}};
}

void layOut(const std::string& root, const Files& files) {
    fs::create_directories(fs::u8path(root));
    for (const auto& [name, bytes] : files) writeFile(root + "/" + name, bytes);
}

// The tar stream of a gzip file, every member in turn, as gzip readers take them.
std::string gunzip(const std::string& bytes) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    do {
        inflateReset(&stream);
        result = Z_OK;
        while (result == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = inflate(&stream, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        }
    } while (result == Z_STREAM_END && stream.avail_in > 0);
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// "jre.tar.gz" made from the folder by the writer's steps.
// Members of memberTarget bytes, compressed on threads threads.
kvnpack::Status archiveOf(const std::string& folder, std::string& archive, uint64_t* tarSize = nullptr,
                          uint64_t memberTarget = kvnpack::detail::kMemberTarget, unsigned threads = 2) {
    std::vector<kvnpack::detail::RuntimeEntry> entries;
    if (kvnpack::Status walked = kvnpack::detail::runtimeEntries(folder, entries); !walked) return walked;
    kvnpack::detail::MemberSink gzip(kvnpack::detail::memberCuts(entries, memberTarget), threads);
    if (kvnpack::Status written = kvnpack::detail::writeTarStream(entries, gzip); !written) return written;
    if (kvnpack::Status finished = gzip.finish(); !finished) return finished;
    archive = std::move(gzip.bytes);
    if (tarSize) *tarSize = kvnpack::detail::tarStreamSize(entries);
    return {};
}

struct TarEntry {
    std::string name;  // the long name where there is one
    char type;
    std::string header;
    std::string data;
};

// The entries of a tar stream, long-name entries folded into the entry they name.
std::vector<TarEntry> tarEntries(const std::string& tar) {
    std::vector<TarEntry> entries;
    std::string longName;
    for (size_t at = 0; at + 512 <= tar.size();) {
        const std::string header = tar.substr(at, 512);
        if (!kvn::tar::hasUstarMagic(header)) break;
        const auto size = static_cast<size_t>(*kvn::tar::entrySize(header));
        const std::string data = tar.substr(at + 512, size);
        at += 512 + (size + 511) / 512 * 512;
        if (kvn::tar::entryType(header) == kvn::tar::kLongName) {
            longName = kvn::tar::longNameFrom(data);
            continue;
        }
        std::string name = longName.empty() ? header.substr(0, header.find('\0')).substr(0, 100) : longName;
        entries.push_back({name, kvn::tar::entryType(header), header, data});
        longName.clear();
    }
    return entries;
}

// What the build makes of a manifest: its error, the DataFile's config and the payload by name.
struct Built {
    std::string error;
    kvn::ConfigTable config;
    std::map<std::string, std::string> payload;
};

Built build(const kvnpack::Manifest& manifest) {
    Built built;
    std::string dataFile;
    built.error = kvnpack::serializeDataFile(manifest, dataFile).error;
    if (!built.error.empty()) return built;
    kvn::DataFileTables tables;
    EXPECT_EQ(readTables(dataFile, 0, "en_US", tables), kvn::DataFileError::none);
    built.config = tables.config;
    size_t at = static_cast<size_t>(tables.payloadOffset);
    for (const std::string& name : kvn::payloadNamesToExtract(tables.config)) {
        uint64_t size = 0;
        for (size_t i = 8; i-- > 0;) size = (size << 8) | static_cast<unsigned char>(dataFile[at + i]);
        built.payload[name] = descrambled(dataFile.substr(at + 8, static_cast<size_t>(size)));
        at += 8 + static_cast<size_t>(size);
    }
    return built;
}

Built buildFromManifest(const TestFolder& folder, const std::string& json) {
    writeFile(folder.path("manifest.json"), json);
    kvnpack::Manifest manifest;
    if (kvnpack::Status loaded = kvnpack::loadManifest(folder.path("manifest.json"), manifest); !loaded) {
        return {loaded.error, {}, {}};
    }
    return build(manifest);
}

std::string runtimeManifest(const std::string& directory, const std::string& config = "") {
    return R"({"config": {"mainClass": "com.example.Main")" + config + R"(}, "runtime": {"directory": ")" + directory +
           R"("}})";
}

// A manifest that ships archive as its "jre.tar.gz".
Built buildWithArchive(const std::string& archive, std::vector<std::pair<int32_t, std::string>> config = {}) {
    kvnpack::Manifest manifest;
    manifest.config = std::move(config);
    manifest.payload = {{"kvnruntime.jar", std::string("jar"), ""}, {"jre.tar.gz", archive, ""}};
    return build(manifest);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The host's tools (GNU tar, Python) read and make archives as packagers' tools do.
bool hostTools() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Every file below root with its bytes, by relative path.
Files treeOf(const std::string& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(root))) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), fs::u8path(root)).generic_u8string()] = readFile(entry.path().u8string());
        }
    }
    return files;
}

// ------------------------------------------------------------- the writer

TEST(RuntimeWriter, SameTreeGivesTheSameBytesWhateverItsTimes) {
    TestFolder folder;
    layOut(folder.path("image"), windowsRuntime());
    std::string first, second;
    ASSERT_EQ(archiveOf(folder.path("image"), first).error, "");
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(folder.path("image")))) {
        if (entry.is_regular_file()) {
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(100));
        }
    }
    ASSERT_EQ(archiveOf(folder.path("image"), second).error, "");
    EXPECT_EQ(first, second);
    // gzip header: deflate, the extra field alone (the member index, no
    // name), time 0, system "unknown".
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first.substr(0, 4), std::string("\x1F\x8B\x08\x04", 4));
    EXPECT_EQ(first.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(first[9]), 255u);
}

TEST(RuntimeWriter, EntriesComeFolderFirstInByteOrderWithFixedModesOwnersAndTimes) {
    TestFolder folder;
    // Over the 100 bytes of a name field, within the 260 characters of a Windows path.
    const std::string deep = "lib/" + std::string(45, 'd') + "/" + std::string(40, 'e') + "/deep.properties";
    layOut(folder.path("image"), {{"b.txt", "b"}, {"a/z.txt", "z"}, {"a/B.txt", "B"}, {"A-dir/x", "x"}, {deep, "deep"}});
    std::string archive;
    uint64_t tarSize = 0;
    ASSERT_EQ(archiveOf(folder.path("image"), archive, &tarSize).error, "");
    const std::string tar = gunzip(archive);
    EXPECT_EQ(tar.size(), tarSize);
    EXPECT_EQ(tar.substr(tar.size() - 1024), std::string(1024, '\0'));
    std::vector<std::string> names;
    for (const TarEntry& entry : tarEntries(tar)) {
        names.push_back(entry.name);
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.type, entry.name.back() == '/' ? '5' : '0');
        EXPECT_EQ(entry.header.substr(100, 8), std::string(entry.type == '5' ? "0000755" : "0000644") + '\0');
        EXPECT_EQ(entry.header.substr(108, 16), std::string("0000000\0" "0000000\0", 16));
        EXPECT_EQ(entry.header.substr(136, 12), std::string("00000000000\0", 12));
    }
    const std::vector<std::string> expected{"A-dir/", "A-dir/x", "a/", "a/B.txt", "a/z.txt", "b.txt", "lib/",
                                            "lib/" + std::string(45, 'd') + "/",
                                            "lib/" + std::string(45, 'd') + "/" + std::string(40, 'e') + "/", deep};
    EXPECT_EQ(names, expected);
    // The name field of a long name's own header holds its first 100 bytes.
    EXPECT_EQ(tarEntries(tar).back().header.substr(0, 100), deep.substr(0, 100));
}

TEST(RuntimeWriter, GnuTarAndPythonUnpackTheTreeItWasMadeFrom) {
    if (!hostTools()) GTEST_SKIP() << "GNU tar and Python are the host's";
    TestFolder folder;
    Files files = windowsRuntime();
    files["lib/" + std::string(90, 'l') + "/" + std::string(40, 'm') + ".txt"] = "a long name";
    files["empty.txt"] = "";
    files["lib/block.bin"] = patternBytes(512, 9);
    layOut(folder.path("image"), files);
    // One member, and members of 1 KiB, which split the larger files inside their data.
    for (const uint64_t target : {kvnpack::detail::kMemberTarget, uint64_t{1024}}) {
        SCOPED_TRACE(target);
        std::string archive;
        ASSERT_EQ(archiveOf(folder.path("image"), archive, nullptr, target).error, "");
        const std::string tag = std::to_string(target);
        writeFile(folder.path(tag + ".tar.gz"), archive);
        fs::create_directories(fs::u8path(folder.path("by-tar" + tag)));
        ASSERT_EQ(shell("tar -xzf " + quoted(folder.path(tag + ".tar.gz")) + " -C " + quoted(folder.path("by-tar" + tag))), 0);
        ASSERT_EQ(shell("python3 -c 'import sys, tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])' " +
                        quoted(folder.path(tag + ".tar.gz")) + " " + quoted(folder.path("by-python" + tag))),
                  0);
        EXPECT_EQ(treeOf(folder.path("by-tar" + tag)), files);
        EXPECT_EQ(treeOf(folder.path("by-python" + tag)), files);
    }
}

// The offset of every tar header in the stream and how many came before it.
std::map<uint64_t, uint32_t> headerOrdinals(const std::string& tar) {
    std::map<uint64_t, uint32_t> ordinals;
    for (size_t at = 0; at + 512 <= tar.size();) {
        const std::string header = tar.substr(at, 512);
        if (!kvn::tar::hasUstarMagic(header)) break;
        const uint32_t count = static_cast<uint32_t>(ordinals.size());
        ordinals[at] = count;
        at += 512 + (static_cast<size_t>(*kvn::tar::entrySize(header)) + 511) / 512 * 512;
    }
    return ordinals;
}

TEST(RuntimeWriter, MembersAreTheSameBytesFromAnyNumberOfThreadsAndWhatTheirIndexSays) {
    TestFolder folder;
    Files files = windowsRuntime();
    files["lib/" + std::string(120, 'n') + ".txt"] = "a long name";
    files["lib/large.bin"] = patternBytes(50000, 3);
    layOut(folder.path("image"), files);
    std::string one;
    ASSERT_EQ(archiveOf(folder.path("image"), one, nullptr, 4096, 1).error, "");
    for (const unsigned threads : {2u, 7u, 16u}) {
        std::string many;
        ASSERT_EQ(archiveOf(folder.path("image"), many, nullptr, 4096, threads).error, "");
        EXPECT_TRUE(many == one) << threads << " threads";
    }
    const kvn::gzip::IndexReading index = kvn::gzip::readMemberIndex(one, one.size());
    ASSERT_EQ(index.outcome, kvn::gzip::IndexReading::Outcome::found) << index.fault;
    ASSERT_GT(index.members.size(), 10u);
    const std::string tar = gunzip(one);
    const std::map<uint64_t, uint32_t> ordinals = headerOrdinals(tar);
    const std::vector<uint64_t> offsets = kvn::gzip::memberOffsets(index.members);
    uint64_t tarAt = 0;
    size_t inside = 0;
    for (size_t i = 0; i < index.members.size(); ++i) {
        SCOPED_TRACE(i);
        const kvn::gzip::Member& member = index.members[i];
        // Each member inflates alone to its part of the tar stream.
        const std::string slice = one.substr(offsets[i], member.compressedSize);
        EXPECT_EQ(slice.substr(0, 3), std::string("\x1F\x8B\x08", 3));
        EXPECT_EQ(gunzip(slice), tar.substr(tarAt, member.uncompressedSize));
        if (member.firstEntry == kvn::gzip::kInsideEntry) {
            EXPECT_EQ(ordinals.count(tarAt), 0u);
            ++inside;
        } else {
            ASSERT_EQ(ordinals.count(tarAt), 1u);
            EXPECT_EQ(ordinals.at(tarAt), member.firstEntry);
        }
        tarAt += member.uncompressedSize;
    }
    EXPECT_EQ(tarAt, tar.size());
    EXPECT_GT(inside, 5u);
}

struct Link {
    const char* path;    // relative to the image
    const char* target;  // as the link holds it; "@outside" for a file outside the image
};

struct LinkCase {
    const char* name;
    std::vector<Link> links;
    const char* problem;  // "" when the links are followed
};

class RuntimeLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(RuntimeLinks, AreFollowedInsideTheFolderAndRefusedOtherwise) {
    if (!hostTools()) GTEST_SKIP() << "links are made on the host";
    const LinkCase& row = GetParam();
    TestFolder folder;
    const std::string image = folder.path("image");
    layOut(image, windowsRuntime());
    writeFile(folder.path("outside.txt"), "outside");
    for (const Link& link : row.links) {
        const std::string target = std::string(link.target) == "@outside" ? folder.path("outside.txt") : link.target;
        fs::create_directories(fs::u8path(image + "/" + link.path).parent_path());
        fs::create_symlink(fs::u8path(target), fs::u8path(image + "/" + link.path));
    }
    std::string archive;
    const kvnpack::Status made = archiveOf(image, archive);
    if (*row.problem) {
        EXPECT_TRUE(contains(made.error, row.problem)) << made.error;
        return;
    }
    ASSERT_TRUE(made) << made.error;
    std::map<std::string, std::string> stored;
    for (const TarEntry& entry : tarEntries(gunzip(archive))) stored[entry.name] = entry.type + entry.data;
    EXPECT_EQ(stored["legal/java.base/LICENSE"], "0license text");
    EXPECT_EQ(stored["legal/java.desktop/LICENSE"], "0license text");
    EXPECT_EQ(stored["conf-copy/"], "5");
    EXPECT_EQ(stored["conf-copy/security/java.security"], "0security properties");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeLinks,
    testing::Values(
        LinkCase{"FileAndFolderInside", {{"legal/java.desktop/LICENSE", "../java.base/LICENSE"}, {"conf-copy", "conf"}}, ""},
        LinkCase{"Outside", {{"bin/outside.txt", "@outside"}}, "\"bin/outside.txt\" is a link to \""},
        LinkCase{"UpToAFolderThatHoldsIt", {{"lib/loop", ".."}},
                 "\"lib/loop\" is a link to a folder that holds it, which loops"},
        LinkCase{"ToItself", {{"lib/self", "self"}}, "\"lib/self\" is a link that loops"},
        LinkCase{"Dangling", {{"bin/gone", "missing"}}, "\"bin/gone\" is a link to \"missing\", which does not exist"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(RuntimeWriter, NamesWindowsCannotHoldAreRefused) {
    if (!hostTools()) GTEST_SKIP() << "names that Windows cannot hold are made on the host";
    const struct {
        Files extra;
        const char* problem;
    } cases[] = {
        {{{"bin/Jli.dll", "one"}, {"bin/jli.dll", "two"}},
         "\"bin/Jli.dll\" and \"bin/jli.dll\" differ only in case, and Windows holds only one of them"},
        {{{"lib/a\\b.txt", "x"}}, "\"lib/a\\b.txt\" has a backslash, which Windows takes for a folder separator"},
        {{{"lib/what?.txt", "x"}}, "\"lib/what?.txt\" has \"?\", which a Windows file name cannot hold"},
        {{{"lib/trailing.", "x"}}, "\"lib/trailing.\" ends with a dot or a space, which Windows drops"},
        {{{"lib/caf\xC3\xA9.txt", "x"}}, "has a character beyond ASCII"},
        {{{"lib/aux.txt", "x"}}, "\"lib/aux.txt\" cannot be unpacked by the launcher (device name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        TestFolder folder;
        Files files = windowsRuntime();
        files.insert(c.extra.begin(), c.extra.end());
        layOut(folder.path("image"), files);
        std::string archive;
        const std::string error = archiveOf(folder.path("image"), archive).error;
        EXPECT_TRUE(contains(error, c.problem)) << error;
    }
}

// ------------------------------------------------- the runtime folder's check

struct FolderCase {
    const char* name;
    Files files;
    const char* config;   // more config members of the manifest
    const char* problem;  // "" when the folder is a Windows x64 runtime
};

class RuntimeFolderCheck : public testing::TestWithParam<FolderCase> {};

TEST_P(RuntimeFolderCheck, AcceptsOnlyAWindowsX64RuntimeHome) {
    const FolderCase& row = GetParam();
    TestFolder folder;
    layOut(folder.path("image"), row.files);
    const Built built = buildFromManifest(folder, runtimeManifest("image", row.config));
    if (*row.problem) {
        EXPECT_TRUE(contains(built.error, "manifest.json: runtime.directory: ")) << built.error;
        EXPECT_TRUE(contains(built.error, row.problem)) << built.error;
        return;
    }
    ASSERT_EQ(built.error, "");
    ASSERT_EQ(built.payload.count("jre.tar.gz"), 1u);
    const std::string tar = gunzip(built.payload.at("jre.tar.gz"));
    EXPECT_EQ(built.config.at(kvn::config::runtimeUnpackedSize), std::to_string(tar.size()));
}

Files withFile(Files files, const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    return files;
}

Files without(Files files, const std::string& name) {
    files.erase(name);
    return files;
}

Files underTopFolder(const Files& files, const std::string& top) {
    Files moved;
    for (const auto& [name, bytes] : files) moved[top + "/" + name] = bytes;
    return moved;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolderCheck,
    testing::Values(
        FolderCase{"WindowsX64Server", windowsRuntime(), "", ""},
        FolderCase{"WindowsX64Client", windowsRuntime("client"), "", ""},
        FolderCase{"ConfiguredJvmFolder", windowsRuntime("custom"), R"(, "jvmSubdirectory": "custom")", ""},
        FolderCase{"UnconfiguredJvmFolder", windowsRuntime("custom"), "",
                   "has no JVM library: no jvm.dll in bin\\client, bin\\server, bin\\j9vm, bin\\hotspot, bin\\jrockit"},
        FolderCase{"LinuxRuntime", withFile(without(windowsRuntime(), "bin/java.exe"), "bin/java", kElf), "",
                   "has no bin\\java.exe but a bin/java, an ELF executable: a Linux runtime"},
        FolderCase{"MacRuntime", withFile(without(windowsRuntime(), "bin/java.exe"), "bin/java", kMachO), "",
                   "a Mach-O executable: a macOS runtime"},
        FolderCase{"ThirtyTwoBitRuntime", withFile(windowsRuntime(), "bin/java.exe", peImage(0x14C, 0x10B)), "",
                   "has a bin\\java.exe that is a PE32 image for i386 (a 32-bit runtime)"},
        FolderCase{"ArmRuntime", withFile(windowsRuntime(), "bin/java.exe", peImage(0xAA64, 0x20B)), "",
                   "is a PE32+ image for ARM64"},
        FolderCase{"JavaExeNotAnExecutable", withFile(windowsRuntime(), "bin/java.exe", "#!/bin/sh\n"), "",
                   "is not a Windows executable (it has no MZ header)"},
        FolderCase{"WithoutJavaExe", without(windowsRuntime(), "bin/java.exe"), "", "has no bin\\java.exe"},
        FolderCase{"WithoutJvmLibrary", without(windowsRuntime(), "bin/server/jvm.dll"), "", "has no JVM library"},
        FolderCase{"HomeInATopFolder", underTopFolder(windowsRuntime(), "jdk-17.0.9+9"), "",
                   "the runtime home is the folder \"jdk-17.0.9+9\" inside it"},
        FolderCase{"MacBundle", underTopFolder(withFile(without(windowsRuntime(), "bin/java.exe"), "bin/java", kMachO),
                                               "jdk-17.jdk/Contents/Home"),
                   "", "the runtime home is the folder \"jdk-17.jdk/Contents/Home\""},
        FolderCase{"InADevelopmentKit", withFile(without(windowsRuntime(), "bin/server/jvm.dll"),
                                                 "jre/bin/server/jvm.dll", fakePe()),
                   "", ""}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(RuntimeFolder, UnpackedSizeIsWrittenOrCheckedAndTheFolderIsGivenOneWay) {
    TestFolder folder;
    layOut(folder.path("image"), windowsRuntime());
    const Built built = buildFromManifest(folder, runtimeManifest("image"));
    ASSERT_EQ(built.error, "");
    const std::string size = built.config.at(kvn::config::runtimeUnpackedSize);
    EXPECT_EQ(buildFromManifest(folder, runtimeManifest("image", R"(, "runtimeUnpackedSize": )" + size)).error, "");
    EXPECT_TRUE(contains(buildFromManifest(folder, runtimeManifest("image", R"(, "runtimeUnpackedSize": 1000)")).error,
                         "config.\"runtimeUnpackedSize\": is 1000, but the runtime archive unpacks to " + size +
                             " bytes; leave the key out and kvnpack writes it"));
    writeFile(folder.path("jre.tar.gz"), built.payload.at("jre.tar.gz"));
    const std::string both = buildFromManifest(folder, R"({"runtime": {"directory": "image"},
        "payload": [{"name": "JRE.tar.gz", "file": "jre.tar.gz"}]})").error;
    EXPECT_TRUE(contains(both, "runtime: is given beside payload[0] (\"JRE.tar.gz\")")) << both;
    const std::string clash = buildFromManifest(folder, R"({"runtime": {"directory": "image"},
        "payload": [{"name": "jre", "file": "jre.tar.gz"}]})").error;
    EXPECT_TRUE(contains(clash, "runtime: \"jre.tar.gz\" is unpacked into the folder \"jre\", which payload[0]")) << clash;
    const std::string missing = buildFromManifest(folder, runtimeManifest("no-such-image")).error;
    EXPECT_TRUE(contains(missing, "runtime.directory: ") && contains(missing, "no-such-image: no such folder")) << missing;
    const std::string unknown = buildFromManifest(folder, R"({"runtime": {"folder": "image"}})").error;
    EXPECT_TRUE(contains(unknown, "runtime.folder: unknown field (known: directory)")) << unknown;
}

// ------------------------------------------------------ a given runtime archive

TEST(GivenRuntimeArchive, AWindowsRuntimeGetsItsUnpackedSizeWrittenOrChecked) {
    TestFolder folder;
    layOut(folder.path("image"), windowsRuntime());
    std::string archive;
    uint64_t tarSize = 0;
    ASSERT_EQ(archiveOf(folder.path("image"), archive, &tarSize).error, "");
    const Built built = buildWithArchive(archive);
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(built.config.at(kvn::config::runtimeUnpackedSize), std::to_string(tarSize));
    EXPECT_EQ(built.payload.at("jre.tar.gz"), archive);
    EXPECT_EQ(buildWithArchive(archive, {{kvn::config::runtimeUnpackedSize, std::to_string(tarSize)}}).error, "");
    const std::string wrong = buildWithArchive(archive, {{kvn::config::runtimeUnpackedSize, "52428800"}}).error;
    EXPECT_TRUE(contains(wrong, "is 52428800, but the runtime archive unpacks to " + std::to_string(tarSize))) << wrong;
    // Two gzip members read as one stream, as the launcher's gzip layer reads them.
    const size_t half = tarSize / 1024 * 512;
    kvnpack::detail::MemberSink first({{0, 0}}, 1), second({{0, 0}}, 1);
    const std::string tar = gunzip(archive);
    ASSERT_TRUE(first.write(tar.data(), half) && first.finish());
    ASSERT_TRUE(second.write(tar.data() + half, tar.size() - half) && second.finish());
    const Built twoMembers = buildWithArchive(first.bytes + second.bytes);
    EXPECT_EQ(twoMembers.error, "");
    ASSERT_EQ(twoMembers.config.count(kvn::config::runtimeUnpackedSize), 1u);
    EXPECT_EQ(twoMembers.config.at(kvn::config::runtimeUnpackedSize), std::to_string(tarSize));
}

TEST(GivenRuntimeArchive, ARuntimeTheLauncherWouldNotStartIsRefused) {
    struct Case {
        const char* what;
        Files files;
        const char* problem;
    } cases[] = {
        {"top folder", underTopFolder(windowsRuntime(), "jdk-17.0.9+9"),
         "has no bin\\java.exe at its root: the runtime home is the folder \"jdk-17.0.9+9\" inside it"},
        {"linux", withFile(without(windowsRuntime(), "bin/java.exe"), "bin/java", kElf), "an ELF executable: a Linux runtime"},
        {"32-bit", withFile(windowsRuntime(), "bin/java.exe", peImage(0x14C, 0x10B)), "(a 32-bit runtime)"},
        {"no JVM library", without(windowsRuntime(), "bin/server/jvm.dll"), "has no JVM library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        layOut(folder.path("image"), c.files);
        std::string archive;
        ASSERT_EQ(archiveOf(folder.path("image"), archive).error, "");
        const std::string error = buildWithArchive(archive).error;
        EXPECT_TRUE(contains(error, "payload[1].file: the runtime archive \"jre.tar.gz\" has ")) << error;
        EXPECT_TRUE(contains(error, c.problem)) << error;
    }
}

// Archives as packagers make them with the host's tools, from a runtime home.
struct ToolCase {
    const char* name;
    const char* prepare;  // shell commands in the home before it is archived
    const char* command;  // makes $ARCHIVE from $HOME_DIR
    const char* problem;  // "" when the launcher unpacks all of it
};

class GivenArchiveFromTools : public testing::TestWithParam<ToolCase> {};

TEST_P(GivenArchiveFromTools, IsReadWholeAsTheLauncherReadsIt) {
    if (!hostTools()) GTEST_SKIP() << "GNU tar and Python are the host's";
    const ToolCase& row = GetParam();
    TestFolder folder;
    layOut(folder.path("home"), windowsRuntime());
    const std::string environment =
        "cd " + quoted(folder.path("home")) + " && HOME_DIR=" + quoted(folder.path("home")) +
        " ARCHIVE=" + quoted(folder.path("jre.tar.gz")) + " && export HOME_DIR ARCHIVE && ";
    ASSERT_EQ(shell(environment + row.prepare), 0);
    ASSERT_EQ(shell(environment + row.command), 0);
    const std::string archive = readFile(folder.path("jre.tar.gz"));
    const std::string error = buildWithArchive(archive).error;
    if (*row.problem) {
        EXPECT_TRUE(contains(error, row.problem)) << error;
        return;
    }
    EXPECT_EQ(error, "");
    // Every file under the name the launcher gives it: where the tool put it.
    size_t at = 0;
    const kvnpack::detail::ReadSome read = [&](char* buffer, size_t size, size_t& got) {
        got = archive.copy(buffer, size, std::min(at, archive.size()));
        at += got;
        return kvnpack::Status{};
    };
    kvnpack::detail::RuntimeArchiveFacts facts;
    ASSERT_EQ(kvnpack::detail::runtimeArchiveProblem(read, facts), "");
    std::set<std::string> unpacked, inHome;
    for (const auto& [key, file] : facts.contents.files()) {
        std::string name = file.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        unpacked.insert(name.compare(0, 2, "./") == 0 ? name.substr(2) : name);
    }
    for (const auto& [name, bytes] : treeOf(folder.path("home"))) inHome.insert(name);
    EXPECT_EQ(unpacked, inHome);
}

constexpr const char* kGnuTar = "tar --format=gnu -czf \"$ARCHIVE\" -C \"$HOME_DIR\" .";
constexpr const char* kLongPath = "mkdir -p lib/$(printf 'p%.0s' $(seq 60))/$(printf 'q%.0s' $(seq 50)) && "
                                  "echo long > lib/$(printf 'p%.0s' $(seq 60))/$(printf 'q%.0s' $(seq 50))/long.txt";

// Python's tarfile, with records for every entry when given.
#define KVN_PYTHON_PAX(records)                                                                                      \
    "python3 -c 'import sys, tarfile; t = tarfile.open(sys.argv[1], \"w:gz\", format=tarfile.PAX_FORMAT" records \
    "); t.add(\".\"); t.close()' \"$ARCHIVE\""
constexpr const char* kPythonPax = KVN_PYTHON_PAX("");
constexpr const char* kPythonPaxComment = KVN_PYTHON_PAX(", pax_headers={\"comment\": \"release 1\"}");
constexpr const char* kPythonPaxSparse = KVN_PYTHON_PAX(", pax_headers={\"GNU.sparse.map\": \"0,1\"}");

INSTANTIATE_TEST_SUITE_P(
    Cases, GivenArchiveFromTools,
    testing::Values(
        ToolCase{"GnuTarOfTheHome", "true", kGnuTar, ""},
        ToolCase{"GnuTarWithALongPath", kLongPath, kGnuTar, ""},
        ToolCase{"SymbolicLink", "ln -s ../java.base/LICENSE legal/LICENSE", kGnuTar,
                 "has the entry \"legal/LICENSE\", a symbolic link to \"../java.base/LICENSE\", which the launcher "
                 "skips"},
        ToolCase{"HardLink", "ln legal/java.base/LICENSE legal/COPY", kGnuTar,
                 "a hard link to \"legal/"},
        ToolCase{"TopFolder", "true", "tar -czf \"$ARCHIVE\" -C \"$HOME_DIR/..\" home",
                 "the runtime home is the folder \"home\" inside it"},
        ToolCase{"PythonPaxWithALongPath", kLongPath, kPythonPax, ""},
        ToolCase{"GnuTarPosixWithALongPath", kLongPath, "tar --format=posix -czf \"$ARCHIVE\" -C \"$HOME_DIR\" .", ""},
        ToolCase{"UstarWithALongPathInThePrefix", kLongPath, "tar --format=ustar -czf \"$ARCHIVE\" -C \"$HOME_DIR\" .", ""},
        ToolCase{"PaxCommentForEveryEntry", "true", kPythonPaxComment, ""},
        ToolCase{"PaxRecordTheLauncherDoesNotRead", "true", kPythonPaxSparse,
                 "with a \"GNU.sparse.map\" record, which the launcher does not read"}),
    [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
