#include "core/run_options.h"

#include <gtest/gtest.h>

#include "core/vm_arguments.h"

namespace {

TEST(Markers, OnlyAtTheStartOfTheTail) {
    // The reboot marker must be the whole tail, while the restart and windel markers may be
    // followed by more text. The window number ends at the first character that is no digit, so
    // 123x45 gives 123; without digits it is 0 and msi is still set.
    struct Case {
        const char* tail;
        bool reboot, msi;
        uint64_t window;
        bool restart, extract, windel;
    } cases[] = {
        {"__kvn_reboot", true, false, 0, false, false, false},
        {"__kvn_reboot now", false, false, 0, false, false, false},
        {" __kvn_reboot", false, false, 0, false, false, false},
        {"__kvn_msi123456", false, true, 123456, false, false, false},
        {"__kvn_msi123x45", false, true, 123, false, false, false},
        {"__kvn_msi", false, true, 0, false, false, false},
        {"-q __kvn_msi12", false, false, 0, false, false, false},
        {"__KVN_MSI12", false, false, 0, false, false, false},
        {"__kvn_lang_restart -q", false, false, 0, true, false, false},
        {"__kvn_extract_and_exit", false, false, 0, false, true, false},
        {"__kvn_windel C:\\list.txt", false, false, 0, false, false, true},
        {"", false, false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        kvn::Markers m = kvn::parseMarkers(c.tail);
        EXPECT_EQ(m.reboot, c.reboot) << c.tail;
        EXPECT_EQ(m.msi, c.msi) << c.tail;
        EXPECT_EQ(m.hostWindow, c.window) << c.tail;
        EXPECT_EQ(m.languageRestart, c.restart) << c.tail;
        EXPECT_EQ(m.extractAndExit, c.extract) << c.tail;
        EXPECT_EQ(m.deferredDeletion, c.windel) << c.tail;
    }
}

TEST(Switches, ExactAndCaseSensitiveAnywhereInTheList) {
    using kvn::Switch;
    std::vector<std::wstring> arguments = {L"setup.exe", L"-Q",      L"-q",  L"x",       L"-splash", L"-console",
                                           L"-nocheck",  L"-c",      L"-C",  L"/manual", L"-manual", L"--q",
                                           L"-q ",       L"-Manual", L"/q"};
    // The result keeps the order of the arguments and also repeats: /manual and -manual each add
    // an entry. The slash does not work for q.
    std::vector<Switch> expected = {Switch::quiet, Switch::splash, Switch::console, Switch::noCheck,
                                    Switch::consoleQuiet, Switch::manual, Switch::manual};
    EXPECT_EQ(kvn::findSwitches(arguments), expected);
}

TEST(ExecutableKind, OneIsWindowlessAndOneAndFiveKeepMessageBoxes) {
    struct Case {
        int32_t value;
        bool windowless;
        bool messageBoxOutput;
    };
    const Case cases[] = {{0, false, false}, {1, true, true}, {2, false, false}, {5, false, true}, {-1, false, false}};
    for (const Case& c : cases) {
        const kvn::ExecutableKind kind{c.value};
        EXPECT_EQ(kind.windowless(), c.windowless) << c.value;
        EXPECT_EQ(kind.messageBoxOutput(), c.messageBoxOutput) << c.value;
    }
}

// The launcher class, the natives, the runtime module and the product's
// name all follow the same character: a value that one reader took for the
// installer and another not would mix the products.
TEST(ProductKind, TheFirstCharacterAloneDecidesForEveryReader) {
    struct Case {
        const char* configured;
        bool installer;
        bool orvix;
        const char* runtimeModule;
    };
    const Case cases[] = {
        {"i", true, false, "com.kelvane.runtime"},   {"ix", true, false, "com.kelvane.runtime"},
        {"e", false, true, "com.orvix.runtime"},     {"exe", false, true, "com.orvix.runtime"},
        {"I", false, false, "com.orvix.runtime"},    {"E", false, false, "com.orvix.runtime"},
        {"", false, false, "com.orvix.runtime"},     {" i", false, false, "com.orvix.runtime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        const kvn::ProductKind kind = kvn::productKindOf(c.configured);
        EXPECT_EQ(kind.installer(), c.installer);
        EXPECT_EQ(kind.orvix(), c.orvix);
        EXPECT_EQ(kvn::runtimeModuleName(c.configured), c.runtimeModule);
    }
}

}  // namespace
