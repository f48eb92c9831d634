// An installer whose manifest gives no messages shows the built-in texts in
// its error boxes: each box read back from a whole run, with its caption.
// (Which locale block a German user gets is checked over the DataFile in the
// kvnpack tests: a launcher started from a test under Wine keeps the test's
// locale whatever LC_ALL its environment names.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "harness.h"
#include "runtime_home.h"

namespace {

using kvntest::narrow;

enum class Fault { damagedFile, jvmDoesNotStart, classPathEntryMissing };

struct BoxCase {
    const char* name;
    Fault fault;
    std::wstring caption;
    std::wstring text;  // how the box's text begins
};

class DefaultMessageBoxes : public kvntest::RunFolders, public testing::WithParamInterface<BoxCase> {
protected:
    // A manifest with the main class and, so that errors are boxes, the
    // executable kind; built as `kvnpack build` does.
    std::wstring build(const std::string& extraConfig) {
        kvntest::writeFile(folder_ + L"\\installer.dat", "ARCHIVE" + std::string(4000, 'a'));
        kvntest::writeFile(folder_ + L"\\manifest.json",
                           R"({"config": {"mainClass": "com.example.setup.Main", "executableKind": "gui")" +
                               extraConfig + R"(}, "archive": "installer.dat"})");
        kvnpack::Manifest manifest;
        const kvnpack::Status loaded = kvnpack::loadManifest(narrow(folder_ + L"\\manifest.json"), manifest);
        EXPECT_TRUE(loaded) << loaded.error;
        EXPECT_EQ(kvnpack::addDefaultMessages(manifest).ids.size(), 29u);
        return kvntest::buildScenario(folder_, manifest);
    }

    // A stand-in runtime on the machine, found through the environment.
    std::wstring runtime(standin::CreateResult create) {
        standin::HomeSetup setup;
        setup.javaw = true;  // a GUI installer starts javaw.exe
        setup.config.jvmCreateResult = create;
        const std::wstring home = folder_ + L"\\installed";
        standin::layOutHome(home, setup);
        return home;
    }
};

TEST_P(DefaultMessageBoxes, ShowTheBuiltInTexts) {
    const BoxCase& row = GetParam();
    kvntest::RunOptions options;
    options.tempDir = temp_;
    options.env = {{L"LC_ALL", L"en_US.UTF-8"}, {L"KELVANE_JAVA_HOME", L""}, {L"ORVIX_JAVA_HOME", L""}};
    std::wstring exe;
    switch (row.fault) {
    case Fault::damagedFile: {
        exe = build("");
        std::string bytes = kvntest::readFile(exe);
        bytes.back() = static_cast<char>(bytes.back() ^ 1);  // in the archive, inside the checked range
        kvntest::writeFile(exe, bytes);
        break;
    }
    case Fault::jvmDoesNotStart:
        exe = build("");
        options.env.emplace_back(L"KELVANE_JAVA_HOME", runtime(standin::CreateResult::error));
        break;
    case Fault::classPathEntryMissing:
        exe = build(R"(, "classPath": "A1missing.jar")");
        options.env.emplace_back(L"KELVANE_JAVA_HOME", runtime(standin::CreateResult::ok));
        break;
    }
    const kvntest::RunResult result = kvntest::runProgram(exe, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1u);
    ASSERT_EQ(result.boxes.size(), 1u) << result.err;
    const kvntest::Box& box = result.boxes[0];
    EXPECT_EQ(box.caption, row.caption);
    EXPECT_EQ(box.text.rfind(row.text, 0), 0u) << narrow(box.text);
}

const BoxCase kBoxCases[] = {
    {"DamagedFile", Fault::damagedFile, L"Setup",
     L"The installer file is damaged. Please download it again."},
    {"JvmDoesNotStart", Fault::jvmDoesNotStart, L"Setup Error",
     L"The Java virtual machine could not be started."},
    // The entry is made absolute against the installer's folder: its text follows the colon.
    {"ClassPathEntryMissing", Fault::classPathEntryMissing, L"Setup Error",
     L"A class path or module path entry is missing or empty: "},
};

INSTANTIATE_TEST_SUITE_P(Table, DefaultMessageBoxes, testing::ValuesIn(kBoxCases),
                         [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

}  // namespace
