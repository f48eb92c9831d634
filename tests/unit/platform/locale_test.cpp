// Locale detection over the system's language functions and the composition
// of messages from the installed tables.
#include "platform/user_locale.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "path_test_support.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

const wchar_t kProgram[] = L"C:\\setup.exe";
const wchar_t kFormatTrue[] = L"-Dsun.locale.formatasdefault=true";
const wchar_t kFormatFalse[] = L"-Dsun.locale.formatasdefault=false";

LANGID fakeInterfaceLanguage = 0;
LANGID WINAPI reportFakeInterfaceLanguage() { return fakeInterfaceLanguage; }

// Replaces the run-time lookup of GetUserDefaultUILanguage for one test.
class InterfaceLanguageOverride {
public:
    using Function = LANGID(WINAPI*)();
    InterfaceLanguageOverride() : saved_(entry().get()) {}
    ~InterfaceLanguageOverride() { entry().replace(saved_); }
    void report(LANGID language) {
        fakeInterfaceLanguage = language;
        entry().replace(&reportFakeInterfaceLanguage);
    }
    void makeMissing() { entry().replace(nullptr); }

private:
    static sys::SystemCall<Function>& entry() { return sys::kernel32().GetUserDefaultUILanguage; }
    Function saved_;
};

struct SplitResult {
    bool hasLanguage;
    std::string language;
    bool hasCountry;
    std::string country;
};

SplitResult split(const std::string& name) {
    splitLocale(name);
    SplitResult result;
    result.hasLanguage = getLocaleLanguage(result.language);
    result.hasCountry = getLocaleCountry(result.country);
    return result;
}

TEST(LocaleDetection, InterfaceLanguageChoosesTheName) {
    struct Case {
        LANGID language;
        const char* name;
        const char* country;  // null: none
    };
    const Case cases[] = {
        {0x0407, "de_DE", "DE"}, {0x0807, "de_CH", "CH"}, {0x0C0A, "es_ES", "ES"},
        {0x0814, "no_NO_NY", nullptr}, {0x101A, "sr", nullptr}, {0x2409, "en", nullptr},
        {0x047E, "en", nullptr},
    };
    InterfaceLanguageOverride override;
    for (const Case& c : cases) {
        override.report(c.language);
        std::string name = detectLocale({kProgram});
        EXPECT_EQ(name, c.name) << std::hex << c.language;
        SplitResult parts = split(name);
        EXPECT_TRUE(parts.hasLanguage);
        EXPECT_EQ(parts.language, name.substr(0, 2));
        EXPECT_EQ(parts.hasCountry, c.country != nullptr) << name;
        if (c.country) {
            EXPECT_EQ(parts.country, c.country);
        }
    }
}

TEST(LocaleDetection, ShorterNameForgetsTheEarlierCountry) {
    EXPECT_TRUE(split("de_CH").hasCountry);
    SplitResult parts = split("no_NO_NY");
    EXPECT_EQ(parts.language, "no");
    EXPECT_FALSE(parts.hasCountry);
}

TEST(LocaleDetection, ResetForgetsLanguageAndCountry) {
    split("de_CH");
    resetUserLocale();
    std::string part;
    EXPECT_FALSE(getLocaleLanguage(part));
    EXPECT_FALSE(getLocaleCountry(part));
}

TEST(LocaleDetection, LaterFalseFormatOptionKeepsTheInterfaceLanguage) {
    InterfaceLanguageOverride override;
    override.report(0x0807);
    EXPECT_EQ(detectLocale({kProgram, kFormatTrue, L"-q", kFormatFalse}), "de_CH");
    EXPECT_EQ(detectLocale({kProgram, L"-Dsun.locale.formatasdefault=TRUE"}), "de_CH");
}

TEST(LocaleDetection, LogsTheFormatFlagAndTheName) {
    InterfaceLanguageOverride override;
    override.report(0x0807);
    startLog(pathtest::testFolder(), pathExistsWide);
    detectLocale({kProgram});
    detectLocale({kProgram, kFormatTrue});
    const std::wstring path = getLogPath();
    ASSERT_FALSE(path.empty());
    const std::string log = pathtest::readFile(path);
    EXPECT_NE(log.find("sun.locale.formatasdefault is false"), std::string::npos) << log;
    EXPECT_NE(log.find("language/country is de_CH"), std::string::npos) << log;
    EXPECT_NE(log.find("sun.locale.formatasdefault is true"), std::string::npos) << log;
}

// The expectations of a run in a particular system locale come from the
// environment that the test entry sets; elsewhere these tests skip.
std::string expectation(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

TEST(LocaleEnvironment, SystemLanguageGivesTheName) {
    const std::string expected = expectation("KVN_EXPECT_LOCALE");
    const std::string expectedFormat = expectation("KVN_EXPECT_FORMAT_LOCALE");
    if (expected.empty() || expectedFormat.empty()) GTEST_SKIP() << "no system locale given for this run";
    EXPECT_EQ(detectLocale({kProgram}), expected);
    EXPECT_EQ(detectLocale({kProgram, kFormatFalse}), expected);
    EXPECT_EQ(detectLocale({kProgram, kFormatTrue}), expectedFormat);
}

TEST(LocaleEnvironment, EnglishInterfaceWithRegionalFormats) {
    const std::string expectedFormat = expectation("KVN_EXPECT_FORMAT_LOCALE");
    if (expectedFormat.empty()) GTEST_SKIP() << "no system locale given for this run";
    InterfaceLanguageOverride override;
    override.report(0x0409);
    EXPECT_EQ(detectLocale({kProgram}), "en_US");
    EXPECT_EQ(detectLocale({kProgram, kFormatTrue}), expectedFormat);
    EXPECT_EQ(detectLocale({kProgram, kFormatTrue, kFormatFalse}), "en_US");
    override.makeMissing();
    EXPECT_EQ(detectLocale({kProgram}), expectedFormat);
}

class MessageComposition : public ::testing::Test {
protected:
    static constexpr int kTwice = 1009;
    static constexpr int kPlain = 1000;
    static constexpr int kConfigOnly = 1012;
    static constexpr int kAbsent = 1099;

    void SetUp() override {
        kvn::MessageTable messages;
        messages[kTwice] = u"Interner Fehler {0}, siehe {0}";
        messages[kPlain] = u"Installation";
        kvn::ConfigTable config;
        config[kConfigOnly] = "Setup \xE4 {0}";
        installTables(config, messages);
    }
    void TearDown() override { installTables({}, {}); }
};

TEST_F(MessageComposition, ReplacesTheFirstPlaceholderOnly) {
    EXPECT_EQ(composeMessage(kTwice, L"7"), L"Interner Fehler 7, siehe {0}");
    EXPECT_EQ(composeMessageA(kTwice, "7"), L"Interner Fehler 7, siehe {0}");
    EXPECT_EQ(composeMessage(kPlain, L"7"), L"Installation");
}

TEST_F(MessageComposition, WithoutArgumentTheTextStays) {
    EXPECT_EQ(composeMessage(kTwice, nullptr), L"Interner Fehler {0}, siehe {0}");
    EXPECT_EQ(composeMessageA(kTwice, nullptr), L"Interner Fehler {0}, siehe {0}");
}

TEST_F(MessageComposition, AbsentMessageIsEmptyAndConfigKeyStandsIn) {
    EXPECT_EQ(composeMessage(kAbsent, L"7"), L"");
    EXPECT_EQ(composeMessageA(kAbsent, "7"), L"");
    EXPECT_EQ(composeMessage(kConfigOnly, L"x"), L"Setup \u00E4 x");
}

TEST_F(MessageComposition, EightBitArgumentWidensByteForByte) {
    EXPECT_EQ(composeMessageA(kTwice, "C:\\Programme\\M\xFCller"),
              L"Interner Fehler C:\\Programme\\M\u00FCller, siehe {0}");
    std::wstring composed = composeMessageA(kTwice, std::string(7000, 'a').c_str());
    EXPECT_EQ(composed, L"Interner Fehler " + std::wstring(6000, L'a') + L", siehe {0}");
}

}  // namespace
