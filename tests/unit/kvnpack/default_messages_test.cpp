// The built-in message texts and how a manifest's own texts override them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/download_texts.h"
#include "core/message_catalogue.h"
#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Every message the launcher can show has both texts, with the argument the
// launcher puts in and only the conversions that the launcher's format check
// lets through.
TEST(DefaultMessages, EveryMessageHasTextsThatTheLauncherShowsAsMeant) {
    std::set<int32_t> withText;
    for (const kvnpack::DefaultMessage& text : kvnpack::defaultMessages()) {
        SCOPED_TRACE(text.id);
        withText.insert(text.id);
        const kvn::MessageInfo* message = kvn::findMessage(text.id);
        ASSERT_NE(message, nullptr);
        for (const std::u16string& shown : {text.english, text.german}) {
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(shown.find(u"{0}") != std::u16string::npos, *message->placeholder != '\0');
            if (message->formatArguments.empty()) {
                EXPECT_EQ(shown.find(u'%'), std::u16string::npos);  // shown as it stands
            } else {
                EXPECT_TRUE(kvn::formatFitsArguments(wide(shown), message->formatArguments));
                EXPECT_NE(shown.find(u'%'), std::u16string::npos);  // the bitness or the figures appear
            }
        }
        EXPECT_NE(text.english, text.german);
    }
    EXPECT_EQ(withText.size(), kvn::messageCatalogue().size());
}

class DefaultsInAnInstaller : public testing::Test {
protected:
    kvn::DataFileTables read(const std::string& locale) {
        const std::string stub = folder.path("stub.exe");
        const std::string out = folder.path("setup.exe");
        writeFile(stub, fakePe());
        EXPECT_TRUE(kvnpack::buildInstaller(stub, manifest, out));
        kvn::DataFileTables tables;
        EXPECT_EQ(readTables(readFile(out), fakePe().size(), locale, tables), kvn::DataFileError::none);
        return tables;
    }
    TestFolder folder;
    kvnpack::Manifest manifest;
};

// The manifest's own text serves every locale, its own locale blocks win,
// and each message it leaves out has the built-in text of the locale.
TEST_F(DefaultsInAnInstaller, ManifestTextsOverrideTheBuiltInOnes) {
    manifest.messages = {{1000, u"Example Setup"}};
    manifest.locales = {{"de", {{20016, u"Kaputt."}}}};
    const kvnpack::DefaultMessagesUsed used = kvnpack::addDefaultMessages(manifest);
    EXPECT_EQ(used.ids.size(), kvn::messageCatalogue().size() - 1);
    EXPECT_EQ(std::count(used.ids.begin(), used.ids.end(), 1000), 0);

    struct Case {
        const char* locale;
        int32_t id;
        std::u16string text;
    };
    const Case cases[] = {
        {"en_US", 1000, u"Example Setup"},
        {"de_DE", 1000, u"Example Setup"},
        {"en_US", 20016, u"The installer file is damaged. Please download it again."},
        {"de_CH", 20016, u"Kaputt."},
        {"en_US", 20012, u"Cancel"},
        {"de_AT", 20012, u"Abbrechen"},
        {"fr_FR", 20012, u"Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.id));
        const kvn::DataFileTables tables = read(c.locale);
        EXPECT_EQ(tables.messages.at(c.id), c.text);
    }
}

TEST_F(DefaultsInAnInstaller, AManifestWithEveryMessageUsesNone) {
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) manifest.messages.emplace_back(message.id, u"own");
    EXPECT_TRUE(kvnpack::addDefaultMessages(manifest).ids.empty());
    EXPECT_TRUE(manifest.locales.empty());
}

// Names stand for ids in a manifest: of messages, and of a key's values.
TEST(ManifestNames, MessageNamesAndValueNamesAreStoredAsIdsAndNumbers) {
    TestFolder folder;
    const std::string path = folder.path("manifest.json");
    writeFile(path, R"({"config": {"executableKind": "gui", "productKind": "kelvane", "singleInstance": true,
                                   "requireJdk": "false"},
                        "messages": {"errorCaption": "Setup", "20013": "Example"},
                        "locales": [{"prefix": "de", "messages": {"cancelButton": "Abbrechen"}}]})");
    kvnpack::Manifest manifest;
    ASSERT_TRUE(kvnpack::loadManifest(path, manifest));
    EXPECT_EQ(manifest.config, (std::vector<std::pair<int32_t, std::string>>{
                                   {107, "1"}, {2001, "i"}, {10005, "1"}, {131, "0"}}));
    EXPECT_EQ(manifest.messages,
              (std::vector<std::pair<int32_t, std::u16string>>{{1000, u"Setup"}, {20013, u"Example"}}));
    EXPECT_EQ(manifest.locales.at(0).messages, (std::vector<std::pair<int32_t, std::u16string>>{{20012, u"Abbrechen"}}));
}

}  // namespace
