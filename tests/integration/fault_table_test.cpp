// The fault table in whole runs: damaged and cut installers, a full disk, a
// java.exe that hangs or crashes, JVM libraries that cannot serve, damaged
// runtime archives and a Java side that calls natives with wrong arguments.
// Each run ends with its documented message and exit code, in bounded time,
// and what lay in its folders before is still there. The byte-by-byte damage
// of the tables runs in-process (in_process/datafile_faults_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config_ids.h"
#include "core/datafile_format.h"
#include "core/native_methods.h"
#include "harness.h"
#include "runtime_home.h"
#include "tar_builder.h"

namespace {

using kvntest::narrow;
using kvntest::RunResult;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kCorrupted = "the installer file is damaged";
const std::string kBundledCorrupted =
    "The bundled JRE is corrupted. If you downloaded the setup file please download it again.";
const std::string kEarlierContent = "was here before the run";

std::string boxesText(const RunResult& result) {
    std::string text;
    for (const kvntest::Box& box : result.boxes) text += "[" + narrow(box.caption) + ": " + narrow(box.text) + "] ";
    return text;
}

// What the user was shown: the boxes' texts, else the console's.
std::string shown(const RunResult& result) {
    return result.boxes.empty() ? result.out + result.err : boxesText(result);
}

class FaultTableRun : public kvntest::RunFolders {
protected:
    void SetUp() override {
        RunFolders::SetUp();
        earlier_ = {temp_ + L"\\earlier.txt", folder_ + L"\\earlier.txt"};
        for (const std::wstring& path : earlier_) kvntest::writeFile(path, kEarlierContent);
    }

    void TearDown() override {
        for (const std::wstring& path : earlier_) EXPECT_EQ(kvntest::readFile(path), kEarlierContent) << narrow(path);
    }

    // Config key 107 is 1, so errors are boxes unless the run is quiet.
    static kvnpack::Manifest manifest(std::vector<kvnpack::PayloadFile> payload = {}) {
        kvnpack::Manifest m;
        m.config = {{kvn::config::executableKind, "1"}, {10111, "table text to damage"}};
        m.messages = {{1000, u"fault error"}, {1009, u"internal error {0}"},     {1005, u"the JVM did not start"},
                      {20013, u"fault installer"}, {20016, u"the installer file is damaged"},
                      {20018, u"no room left for the installer"}};
        m.payload = {{"kvnruntime.jar", std::string("runtime jar"), ""}, {"kvnparams.conf", std::string("params"), ""}};
        for (kvnpack::PayloadFile& file : payload) m.payload.push_back(std::move(file));
        m.archiveBytes = std::string("ARCHIVE-MARKER") + std::string(4000, 'a');
        return m;
    }

    // A stand-in runtime as tar entries, for more to follow.
    tartest::TarBuilder runtimeTar(const standin::HomeSetup& setup) {
        const std::wstring staging = folder_ + L"\\staging";
        standin::layOutHome(staging, setup);
        tartest::TarBuilder tar;
        tartest::addTree(tar, staging);
        testsupport::removeTree(staging);
        return tar;
    }

    // A stand-in runtime as the payload file "jre.tar.gz", with a file of extraFile's bytes when given.
    std::string runtimeArchive(const standin::HomeSetup& setup, const std::string& extraFile = {}) {
        tartest::TarBuilder tar = runtimeTar(setup);
        if (!extraFile.empty()) tar.directory("lib/").file("lib/big.dat", extraFile);
        return tartest::gzip(tar.end().bytes());
    }

    std::wstring build(const kvnpack::Manifest& m) { return kvntest::buildScenario(folder_, m); }

    RunResult run(const std::wstring& exe, std::vector<std::wstring> args,
                  std::vector<std::pair<std::wstring, std::wstring>> env = {}, DWORD timeoutMs = 60000) {
        kvntest::RunOptions options;
        options.args = std::move(args);
        options.tempDir = temp_;
        options.timeoutMs = timeoutMs;
        options.env = {{L"KELVANE_LOG", L"yes"}, {L"ORVIX_LOG", L""}, {L"KELVANE_JAVA_HOME", L""},
                       {L"ORVIX_JAVA_HOME", L""}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        RunResult result = kvntest::runProgram(exe, options);
        EXPECT_FALSE(result.timedOut);
        return result;
    }

    std::string log() const { return kvntest::readOnlyLog(temp_); }

    std::vector<std::wstring> earlier_;
};

size_t dataFileStart(const std::wstring& exe) {
    uint64_t offset = 0;
    const kvnpack::Status status = kvnpack::endOfLastSection(narrow(exe), offset);
    EXPECT_TRUE(status) << status.error;
    return static_cast<size_t>(offset);
}

size_t uniqueOffset(const std::string& bytes, const std::string& part) {
    const size_t at = bytes.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    EXPECT_EQ(bytes.find(part, at + 1), std::string::npos) << part << " is not unique";
    return at;
}

// The first byte of the payload: behind the last table field, found through
// the first payload record's size (the 11 bytes of "runtime jar").
size_t payloadStart(const std::string& bytes) {
    const std::string firstRecord = std::string("\x0b\0\0\0\0\0\0\0", 8);
    std::string scrambled = "runtime jar";
    for (char& c : scrambled) c = static_cast<char>(c ^ kvn::kPayloadMask);
    return uniqueOffset(bytes, firstRecord + scrambled);
}

// ------------------------------------------------------------------ damage

struct DamageCase {
    const char* name;
    // Changes the installer's bytes.
    std::function<void(std::string& bytes, size_t dataFile)> damage;
    std::vector<std::wstring> args;
    std::string expectedText;
    bool box;  // shown in a box (else on the console)
};

class WholeRunDamage : public FaultTableRun, public testing::WithParamInterface<DamageCase> {};

// A sample of the in-process table's flips and cuts, in whole runs: the text
// reaches the user in a box or on the console and the run ends with code 1,
// leaving no extraction directory behind.
TEST_P(WholeRunDamage, EndsWithTheDocumentedTextAndCode1) {
    const DamageCase& row = GetParam();
    const std::wstring exe = build(manifest());
    std::string bytes = kvntest::readFile(exe);
    row.damage(bytes, dataFileStart(exe));
    kvntest::writeFile(exe, bytes);

    const RunResult result = run(exe, row.args);
    EXPECT_EQ(result.exitCode, 1u) << shown(result);
    EXPECT_TRUE(contains(shown(result), row.expectedText)) << shown(result);
    EXPECT_EQ(result.boxes.size(), row.box ? 1u : 0u) << boxesText(result);
    EXPECT_TRUE(kvntest::extractionDirectories(temp_).empty());
}

void flip(std::string& bytes, size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x01); }

const DamageCase kDamageCases[] = {
    {"MagicFlipped", [](std::string& b, size_t d) { flip(b, d + 2); }, {}, "Internal Error: magic", true},
    {"ConfigLengthFlipped",
     [](std::string& b, size_t) {
         // The length field in front of the text: far beyond the file.
         b[uniqueOffset(b, "table text to damage") - 1] ^= 0x40;
     },
     {}, "Internal Error: readString", true},
    {"ConfigTextFlipped", [](std::string& b, size_t) { flip(b, uniqueOffset(b, "table text to damage") + 3); },
     {L"-q"}, kCorrupted, true},
    {"PayloadFlipped", [](std::string& b, size_t) { flip(b, payloadStart(b) + 8 + 4); }, {}, kCorrupted, true},
    {"ArchiveFlipped", [](std::string& b, size_t) { flip(b, uniqueOffset(b, "ARCHIVE-MARKER") + 5); }, {},
     kCorrupted, true},
    {"CutInsideAConfigText",
     [](std::string& b, size_t) { b.resize(uniqueOffset(b, "table text to damage") + 5); }, {},
     "Internal Error: readString", true},
    {"CutAtThePayloadStart", [](std::string& b, size_t) { b.resize(payloadStart(b)); }, {L"-q"},
     "internal error 34", false},
    {"CutAtThePayloadStartUnchecked", [](std::string& b, size_t) { b.resize(payloadStart(b)); }, {L"-nocheck"},
     kCorrupted, true},
    {"CutInsideTheSecondRecordsSize", [](std::string& b, size_t) { b.resize(payloadStart(b) + 8 + 11 + 3); },
     {L"-nocheck"}, kCorrupted, true},
    {"CutInsideTheArchive", [](std::string& b, size_t) { b.resize(uniqueOffset(b, "ARCHIVE-MARKER") + 100); },
     {L"-q"}, "internal error 34", false},
};

INSTANTIATE_TEST_SUITE_P(Table, WholeRunDamage, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The launcher never reads the installer archive: cut unchecked, the run
// gets through the extraction and ends as a quiet run without a runtime.
TEST_F(FaultTableRun, ArchiveCutUncheckedIsLeftToTheJavaSide) {
    const std::wstring exe = build(manifest());
    std::string bytes = kvntest::readFile(exe);
    bytes.resize(uniqueOffset(bytes, "ARCHIVE-MARKER") + 100);
    kvntest::writeFile(exe, bytes);
    const RunResult result = run(exe, {L"-q", L"-nocheck"});
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << shown(result);
    EXPECT_TRUE(contains(log(), "extracting files done"));
}

// --------------------------------------------------------------- full disk

// The extraction directory on a small tmpfs: the shipped runtime's archive
// fits, its content does not. The untar fails with a write error, the run
// with the damaged-runtime text; what the disk held before stays.
TEST_F(FaultTableRun, FullDiskDuringTheUntarEndsWithTheBundledRuntimeText) {
    kvntest::SmallTmpfs disk(folder_, "2m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.why();
    const std::wstring before = disk.windowsPath() + L"\\earlier.txt";
    kvntest::writeFile(before, kEarlierContent);
    // The stand-in's binaries and four megabytes of zeros, which compress to
    // almost nothing: the archive fits the disk, its content does not.
    const std::string archive = runtimeArchive(standin::HomeSetup(), std::string(4 << 20, '\0'));
    ASSERT_LT(archive.size(), 1536u * 1024);
    const std::wstring exe = build(manifest({{"jre.tar.gz", archive, ""}}));

    const RunResult result = run(exe, {L"-temp", disk.windowsPath()});
    EXPECT_EQ(result.exitCode, 1u) << shown(result);
    EXPECT_TRUE(contains(shown(result), kBundledCorrupted)) << shown(result);
    const std::string text = log();
    EXPECT_TRUE(contains(text, "extracting files done")) << text;
    EXPECT_TRUE(contains(text, "ERROR: stream error")) << text;
    EXPECT_TRUE(contains(text, "ERROR: extract file failed")) << text;
    EXPECT_TRUE(contains(text, "ERROR: Could not untar JRE")) << text;
    EXPECT_EQ(kvntest::readFile(before), kEarlierContent);
}

// ------------------------------------------------------------ java.exe

struct JavaExeCase {
    const char* name;
    std::function<void(standin::Config&)> behave;
    std::vector<std::string> logged;
};

class BrokenJavaExe : public FaultTableRun, public testing::WithParamInterface<JavaExeCase> {
protected:
    // Wine's debugger shows a crash dialog that waits for the user, the
    // counterpart of an error report with a dialog. Without it the crashed
    // process is ended at once, as by an error report without one; the
    // launcher's minute bounds the other case.
    void SetUp() override {
        FaultTableRun::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD off = 0;
        RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
        RegCloseKey(key);
    }
};

// The runtime that KELVANE_JAVA_HOME names is checked by running its
// java.exe; one that hangs is ended after the minute, one that crashes is
// refused. Either way the quiet run ends as one without a runtime, and no
// java.exe of the check is left running.
TEST_P(BrokenJavaExe, IsRefusedAndTheQuietRunEndsWith83) {
    const JavaExeCase& row = GetParam();
    const std::wstring home = folder_ + L"\\installed";
    standin::HomeSetup setup;
    setup.javaw = true;  // the search takes GUI runtimes only
    row.behave(setup.config);
    standin::layOutHome(home, setup);
    const std::wstring exe = build(manifest());

    const RunResult result = run(exe, {L"-q"}, {{L"KELVANE_JAVA_HOME", home}}, 150000);
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << shown(result);
    EXPECT_TRUE(contains(result.out, "No JRE found. Aborting.")) << result.out;
    EXPECT_TRUE(result.boxes.empty()) << boxesText(result);
    const std::string text = log();
    for (const std::string& line : row.logged) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "Loading of JVM-DLL successful")) << text;
    EXPECT_EQ(standin::runsIn(standin::runtimeBin(home, setup.kind)).size(), 1u);
}

const JavaExeCase kJavaExeCases[] = {
    {"Hangs", [](standin::Config& c) { c.javaDelayMs = standin::kLongestDelayMs; },
     {"Terminating process", "couldn't get version"}},
    // The access violation's code is the exit code; the version line before it is not trusted.
    {"Crashes", [](standin::Config& c) { c.javaCrashes = true; }, {"Exit Code -1073741819", "couldn't get version"}},
    {"CrashesWithoutOutput",
     [](standin::Config& c) {
         c.javaCrashes = true;
         c.javaFirstLine.clear();
     },
     {"Exit Code -1073741819", "couldn't get version"}},
};

INSTANTIATE_TEST_SUITE_P(Table, BrokenJavaExe, testing::ValuesIn(kJavaExeCases),
                         [](const testing::TestParamInfo<JavaExeCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ a start ended from outside

// The first process named name (a file name) whose parent is parent, opened
// to be waited for; null when none appears within the limit.
HANDLE waitForChild(DWORD parent, const std::wstring& name, DWORD limitMs) {
    for (DWORD waited = 0; waited < limitMs; waited += 50) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        HANDLE child = nullptr;
        for (BOOL more = Process32FirstW(snapshot, &entry); more && !child; more = Process32NextW(snapshot, &entry)) {
            const std::wstring file = entry.szExeFile;
            const bool named = file.size() >= name.size() &&
                               _wcsicmp(file.c_str() + file.size() - name.size(), name.c_str()) == 0;
            if (entry.th32ParentProcessID == parent && named)
                child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        }
        CloseHandle(snapshot);
        if (child) return child;
        Sleep(50);
    }
    return nullptr;
}

struct KilledStartCase {
    const char* name;
    bool shipped;  // the shipped runtime's unpack200 waits, else the check of KELVANE_JAVA_HOME's java.exe
    const wchar_t* child;
};

class KilledStart : public FaultTableRun, public testing::WithParamInterface<KilledStartCase> {};

// A start ended from outside (a task manager, a host installer giving up)
// while a child of its own waits takes that child with it: left running,
// the child would hold the dead start's extraction directory as its folder.
TEST_P(KilledStart, TakesItsWaitingChildWithIt) {
    constexpr UINT kKilled = 77;
    const KilledStartCase& row = GetParam();
    standin::HomeSetup setup;
    setup.config.javaDelayMs = standin::kLongestDelayMs;
    setup.config.unpackDelayMs = standin::kLongestDelayMs;
    kvnpack::Manifest m = manifest();
    kvntest::RunOptions options;
    options.args = {L"-q"};
    options.tempDir = temp_;
    std::wstring home;
    if (row.shipped) {
        setup.packedJars = {{L"lib\\rt.jar", "runtime classes"}};
        m.config.push_back({kvn::config::runtimePacked, "1"});
        m.payload.push_back({"jre.tar.gz", runtimeArchive(setup), ""});
    } else {
        home = folder_ + L"\\installed";
        setup.javaw = true;  // the search takes GUI runtimes only
        standin::layOutHome(home, setup);
    }
    options.env = {{L"KELVANE_LOG", L"yes"}, {L"ORVIX_LOG", L""}, {L"KELVANE_JAVA_HOME", home}, {L"ORVIX_JAVA_HOME", L""}};
    const std::wstring exe = build(m);
    HANDLE child = nullptr;
    bool killed = false;
    std::thread killer;
    options.started = [&](DWORD launcher) {
        killer = std::thread([&, launcher] {
            child = waitForChild(launcher, row.child, 60000);
            if (!child) return;
            HANDLE start = OpenProcess(PROCESS_TERMINATE, FALSE, launcher);
            killed = start && TerminateProcess(start, kKilled);
            if (start) CloseHandle(start);
        });
    };
    const RunResult result = kvntest::runProgram(exe, options);
    killer.join();
    ASSERT_NE(child, nullptr) << "no " << narrow(row.child) << " of the start appeared\n" << log();
    EXPECT_TRUE(killed);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, kKilled);
    const DWORD gone = WaitForSingleObject(child, 20000);
    EXPECT_EQ(gone, static_cast<DWORD>(WAIT_OBJECT_0)) << narrow(row.child) << " outlived the start";
    if (gone != WAIT_OBJECT_0) TerminateProcess(child, 1);
    CloseHandle(child);
}

const KilledStartCase kKilledStartCases[] = {
    {"DuringTheRuntimeCheck", false, L"java.exe"},
    {"DuringUnpack200", true, L"unpack200.exe"},
};

INSTANTIATE_TEST_SUITE_P(Table, KilledStart, testing::ValuesIn(kKilledStartCases),
                         [](const testing::TestParamInfo<KilledStartCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ jvm.dll

struct JvmLibraryCase {
    const char* name;
    standin::JvmLibrary library;
    standin::CreateResult create;
    bool shipped;  // the runtime comes as "jre.tar.gz", else through KELVANE_JAVA_HOME
    DWORD exitCode;
    std::string text;  // shown, empty for none
    std::vector<std::string> logged;
};

class UnusableJvmLibrary : public FaultTableRun, public testing::WithParamInterface<JvmLibraryCase> {};

TEST_P(UnusableJvmLibrary, EndsTheRunWithItsMessage) {
    const JvmLibraryCase& row = GetParam();
    standin::HomeSetup setup;
    setup.jvmLibrary = row.library;
    setup.config.jvmCreateResult = row.create;
    std::vector<std::pair<std::wstring, std::wstring>> env;
    kvnpack::Manifest m = manifest();
    if (row.shipped) {
        m.payload.push_back({"jre.tar.gz", runtimeArchive(setup), ""});
    } else {
        const std::wstring home = folder_ + L"\\installed";
        setup.javaw = true;  // the search takes GUI runtimes only
        standin::layOutHome(home, setup);
        env.emplace_back(L"KELVANE_JAVA_HOME", home);
    }
    const RunResult result = run(build(m), {L"-q"}, env);
    EXPECT_EQ(result.exitCode, row.exitCode) << shown(result);
    if (!row.text.empty()) {
        EXPECT_TRUE(contains(shown(result), row.text)) << shown(result);
    }
    EXPECT_TRUE(result.boxes.empty()) << boxesText(result);
    const std::string text = log();
    for (const std::string& line : row.logged) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
}

const JvmLibraryCase kJvmLibraryCases[] = {
    {"NotADllInstalled", standin::JvmLibrary::notALibrary, standin::CreateResult::ok, false,
     kvntest::kQuietRunWithoutRuntime, "No JRE found. Aborting.", {"ERROR: Could not get DLL-Handle."}},
    {"WithoutCreateInstalled", standin::JvmLibrary::withoutCreate, standin::CreateResult::ok, false,
     kvntest::kQuietRunWithoutRuntime, "No JRE found. Aborting.", {"ERROR: Could not load functions"}},
    {"WithoutCreateShipped", standin::JvmLibrary::withoutCreate, standin::CreateResult::ok, true, 1,
     "Could not use bundled JRE. Please send this log file to your software vendor:",
     {"ERROR: Could not load functions", "ERROR: Could not find another JRE."}},
    {"CreateFailsShipped", standin::JvmLibrary::standin, standin::CreateResult::error, true, 1,
     "the JVM did not start", {"ERROR: could not initialize JVM"}},
    {"CreateFailsInstalled", standin::JvmLibrary::standin, standin::CreateResult::error, false, 1,
     "the JVM did not start", {"ERROR: could not initialize JVM"}},
};

INSTANTIATE_TEST_SUITE_P(Table, UnusableJvmLibrary, testing::ValuesIn(kJvmLibraryCases),
                         [](const testing::TestParamInfo<JvmLibraryCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- runtime archive

std::string noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 0x2545F491u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

struct ArchiveCase {
    const char* name;
    // The archive from a valid one that holds a stand-in runtime and a file
    // of noise.
    std::function<std::string(const std::string& tarBytes)> make;
    std::vector<std::string> logged;
};

class DamagedRuntimeArchive : public FaultTableRun, public testing::WithParamInterface<ArchiveCase> {};

// Each damaged archive fails the untar, which ends the run with the
// damaged-runtime text, in bounded time and without a runtime loaded.
TEST_P(DamagedRuntimeArchive, EndsWithTheBundledRuntimeText) {
    const ArchiveCase& row = GetParam();
    tartest::TarBuilder tar = runtimeTar(standin::HomeSetup());
    tar.file("lib/noise.dat", noise(600 * 1024));
    kvnpack::Manifest damaged = manifest({{"jre.tar.gz", row.make(tar.end().bytes()), ""}});
    // The builder refuses such archives: the launcher's own refusal is under test.
    damaged.checkRuntimeArchive = false;
    const std::wstring exe = build(damaged);

    const RunResult result = run(exe, {L"-q"});
    EXPECT_EQ(result.exitCode, 1u) << shown(result);
    EXPECT_TRUE(contains(shown(result), kBundledCorrupted)) << shown(result);
    const std::string text = log();
    EXPECT_TRUE(contains(text, "ERROR: Could not untar JRE")) << text;
    for (const std::string& line : row.logged) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "Creating JVM")) << text;
}

const ArchiveCase kArchiveCases[] = {
    {"GzipOfGarbage", [](const std::string&) { return tartest::gzip(noise(300 * 1024)); },
     {"ERROR: no magic number"}},
    {"GzipCutInTheMiddle",
     [](const std::string& tar) {
         const std::string whole = tartest::gzip(tar);
         return whole.substr(0, whole.size() / 2);
     },
     {}},
    {"TarCutInTheMiddle", [](const std::string& tar) { return tartest::gzip(tar.substr(0, tar.size() / 2)); },
     {"ERROR: sizes don't match"}},
    {"NotGzipAtAll", [](const std::string&) { return noise(64 * 1024); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedRuntimeArchive, testing::ValuesIn(kArchiveCases),
                         [](const testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ------------------------------------------------------------ natives

// A scenario line calling a native of the package.
std::string call(const std::string& classAndMethod, std::initializer_list<std::string> args) {
    std::string line = "call " + std::string(kvn::kNativePackage) + classAndMethod + "\n";
    for (const std::string& arg : args) line += "arg " + arg + "\n";
    return line;
}

std::string repeated(const std::string& item, size_t count, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? separator : "") + item;
    return text;
}

// Natives called with null strings and arrays where texts belong.
std::string nullArguments() {
    return call("FileVersion compare0 (Ljava/lang/String;Ljava/lang/String;)I", {"null", "null"}) +
           call("FolderInfo getPathFromRegistry0 (Ljava/lang/String;)Ljava/lang/String;", {"null"}) +
           call("FolderInfo getDriveType0 (Ljava/lang/String;)I", {"null"}) +
           call("FolderInfo getShortPathName0 (Ljava/lang/String;)Ljava/lang/String;", {"null"}) +
           call("FolderInfo getUniversalPathName0 (Ljava/lang/String;)Ljava/lang/String;", {"null"}) +
           call("Misc getFreeDiskSpace0 (Ljava/lang/String;)J", {"null"}) +
           call("Misc terminateProcesses0 ([IZI)I", {"null", "boolean true", "int 0"}) +
           call("Misc getTopLevelWindows0 (Ljava/lang/Class;I)[Lcom/kelvane/api/windows/WindowInfo;", {"null", "int 0"}) +
           call("ShellLink changeNotify0 ([B[B)Z", {"null", "null"}) +
           call("Win32CommunicationBackend createListener0 (Ljava/lang/String;)J", {"null"}) +
           call("Win32CommunicationBackend connectClient0 (Ljava/lang/String;)J", {"null"}) +
           call("Win32CommunicationBackend writeDataBlock0 (J[B)Z", {"long 0", "null"}) +
           call("Win32Proxy getIEConfig0 ([Ljava/lang/String;)I", {"null"}) +
           call("Win32Proxy getDefaultConfig0 ([Ljava/lang/String;)I", {"null"}) +
           call("Win32UserInfo getAccountName0 (Ljava/lang/String;Z)Ljava/lang/String;", {"null", "boolean false"}) +
           call("Win32UserInfo getUserProfileDirectory0 (Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                {"null", "null"}) +
           // Root 2 is the current user's hive; a null path names the root itself.
           call("Registry keyExists0 (ILjava/lang/String;I)Z", {"int 2", "null", "int 0"}) +
           call("Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;",
                {"int 2", "null", "null", "int 0"}) +
           call("Registry enumValues0 (ILjava/lang/String;I)[Ljava/lang/String;", {"int 2", "null", "int 0"}) +
           call("Win32Handle getDeviceName0 (Ljava/lang/String;)Ljava/lang/String;", {"null"}) +
           call("Win32Services queryStatus0 (Ljava/lang/String;)I", {"null"}) +
           call("Win32Services getServiceBinary0 (Ljava/lang/String;)Ljava/lang/String;", {"null"}) +
           call("Win32Services startService0 (Ljava/lang/String;[Ljava/lang/String;)I", {"null", "null"}) +
           call("Win32Exec launch0 (Ljava/lang/String;Ljava/lang/String;)I", {"null", "null"});
}

// Numbers out of every range: negative sizes, ids, handles and timeouts.
std::string negativeNumbers() {
    return call("FolderInfo getSpecialFolder0 (IZ)Ljava/lang/String;", {"int -1", "boolean true"}) +
           call("FolderInfo getSpecialFolder0 (IZ)Ljava/lang/String;", {"int 2147483647", "boolean false"}) +
           call("Misc getWindowTitle0 (I)Ljava/lang/String;", {"int -1"}) +
           call("Misc getPidFromHandle0 (J)I", {"long -9223372036854775808"}) +
           call("Misc terminateProcesses0 ([IZI)I", {"ints -1,-2147483648", "boolean false", "int -1"}) +
           call("Misc getTopLevelWindows0 (Ljava/lang/Class;I)[Lcom/kelvane/api/windows/WindowInfo;",
                {"null", "int -2147483648"}) +
           call("Win32CommunicationBackend readDataBlock0 (J)[B", {"long -1"}) +
           call("Win32CommunicationBackend isProcessAlive0 (I)Z", {"int -1"}) +
           call("Win32UserInfo isMemberOfGroup0 (I)Z", {"int -1"}) +
           call("Win32Services stopService0 (Ljava/lang/String;I)I", {"string kvn-no-such-service", "int -1"}) +
           call("Win32Services setRestartServiceConfig0 (Ljava/lang/String;ZIII)I",
                {"string kvn-no-such-service", "boolean true", "int -1", "int -1", "int -1"}) +
           call("Registry enumSubKeys0 (ILjava/lang/String;I)[Ljava/lang/String;", {"int -1", "string Software", "int -1"}) +
           call("Registry keyExists0 (ILjava/lang/String;I)Z", {"int -2147483647", "string Software", "int 0"});
}

// Arrays far larger than any call needs, and empty ones where results go.
std::string hugeArrays() {
    return call("Win32CommunicationBackend writeDataBlock0 (J[B)Z", {"long -1", "bytes " + std::string(4 << 20, 'a')}) +
           call("ShellLink changeNotify0 ([B[B)Z",
                {"bytes " + repeated("4100", 200000, ""), "bytes " + repeated("4300", 40000, "")}) +
           call("Misc terminateProcesses0 ([IZI)I", {"ints " + repeated("-1", 20000, ","), "boolean true", "int 0"}) +
           call("Win32Services startService0 (Ljava/lang/String;[Ljava/lang/String;)I",
                {"string kvn-no-such-service", "string-array 100000"}) +
           call("Win32Proxy getIEConfig0 ([Ljava/lang/String;)I", {"string-array 0"}) +
           call("Win32Proxy getIEConfig0 ([Ljava/lang/String;)I", {"string-array 1000000"}) +
           call("Win32Proxy getDefaultConfig0 ([Ljava/lang/String;)I", {"string-array 0"}) +
           call("Win32Proxy getAutoProxyConfig0 ([Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZ)J",
                {"string-array 0", "null", "null", "int -1", "int -1", "boolean false"});
}

struct NativesCase {
    const char* name;
    std::function<std::string()> scenario;
    bool mainReturns;  // else an exception escapes main
};

const char* const kNumberKey = "Software\\kvn-fault-table";

class NativesWithWrongArguments : public FaultTableRun, public testing::WithParamInterface<NativesCase> {
protected:
    // A DWORD value for the Java side to read.
    void SetUp() override {
        FaultTableRun::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kNumberKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD number = 7;
        RegSetValueExA(key, "number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(key);
    }
};

// Natives called with wrong arguments return their failure values: main goes
// on, no JNI call is refused (none made with an exception pending, with a
// null or foreign reference, or of the wrong type) and the run ends with 0.
// An exception that a JNI failure leaves pending reaches the Java caller and,
// escaping main, fails the launch with message 1005 and code 1.
TEST_P(NativesWithWrongArguments, FailQuietlyOrLeaveTheirExceptionToJava) {
    const NativesCase& row = GetParam();
    const std::wstring transcript = folder_ + L"\\transcript.txt";
    const std::wstring scenario = folder_ + L"\\scenario.txt";
    kvntest::writeFile(scenario, row.scenario());
    kvnpack::Manifest m = manifest({{"jre.tar.gz", runtimeArchive(standin::HomeSetup()), ""}});
    m.config.emplace_back(kvn::config::productKind, "i");
    const RunResult result = run(build(m), {L"-q"},
                                 {{L"KVN_STANDIN_TRANSCRIPT", transcript}, {L"KVN_STANDIN_SCENARIO", scenario}}, 120000);
    const std::string calls = standin::transcriptText(transcript);
    const std::string text = log();
    EXPECT_FALSE(contains(calls, "\nrefused ")) << calls;
    EXPECT_FALSE(contains(text, "registering helper dll failed")) << text;
    if (row.mainReturns) {
        EXPECT_EQ(result.exitCode, 0u) << shown(result) << "\n" << calls;
        EXPECT_TRUE(contains(calls, "main returns")) << calls;
        EXPECT_FALSE(contains(calls, " threw ")) << calls;
        EXPECT_TRUE(contains(text, "] launch done")) << text;
    } else {
        EXPECT_EQ(result.exitCode, 1u) << shown(result) << "\n" << calls;
        EXPECT_TRUE(contains(shown(result), "the JVM did not start")) << shown(result);
        EXPECT_TRUE(contains(text, "ERROR: an exception occurred")) << text;
        EXPECT_TRUE(contains(text, "ERROR: could not call main")) << text;
    }
}

const NativesCase kNativesCases[] = {
    {"NullArguments", nullArguments, true},
    {"NegativeNumbers", negativeNumbers, true},
    {"HugeArrays", hugeArrays, true},
    // Without java/lang/Integer a DWORD value cannot be boxed: the native
    // returns null with the lookup's error pending, which escapes main.
    {"IntegerClassMissing",
     [] {
         return "omit-class java/lang/Integer\n" +
                call("Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;",
                     {"int 2", std::string("string ") + kNumberKey, "string number", "int 0"});
     },
     false},
    {"MainThrows", [] { return std::string("throw java/lang/IllegalStateException wrong arguments\n"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Table, NativesWithWrongArguments, testing::ValuesIn(kNativesCases),
                         [](const testing::TestParamInfo<NativesCase>& info) { return std::string(info.param.name); });

}  // namespace
