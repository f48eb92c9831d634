#include "core/config_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/config_ids.h"
#include "core/message_catalogue.h"

namespace {

TEST(ConfigKeys, IdsAndNamesAreUniqueAndFoundBoth) {
    std::set<int32_t> ids;
    std::set<std::string> names;
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        EXPECT_TRUE(ids.insert(key.id).second) << key.id;
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        EXPECT_EQ(kvn::findConfigKey(key.id), &key);
        EXPECT_EQ(kvn::findConfigKey(std::string(key.name)), &key);
        EXPECT_NE(*key.meaning, '\0') << key.name;
        EXPECT_NE(*key.whenAbsent, '\0') << key.name;
    }
    EXPECT_EQ(kvn::findConfigKey(99999), nullptr);
    EXPECT_EQ(kvn::findConfigKey("executablekind"), nullptr);
}

// The buffers the launcher reads into: a value that fills one is cut.
TEST(ConfigKeys, CapacitiesAreTheLaunchersBuffers) {
    struct Case {
        int32_t id;
        std::optional<size_t> capacity;
    };
    const Case cases[] = {
        {kvn::config::programArguments, 2000}, {kvn::config::splashStatusText, 2000},
        {kvn::config::splashVersionColor, 2000}, {kvn::config::jvmSubdirectory, 200},
        {kvn::config::mainClass, 6000},        {kvn::message::errorCaption, 6000},
        {10203, 6000},                         {kvn::config::payloadNames, std::nullopt},
        {141, std::nullopt},                   {9999, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kvn::configValueCapacity(c.id), c.capacity) << c.id;
}

// What a manifest gives, what the DataFile then stores, and the rule a refused value broke.
TEST(ConfigKeys, ValuesAreCheckedAgainstTheirKey) {
    struct Case {
        int32_t id;
        std::string value;
        std::string stored;  // "" when refused
        std::string problem;
    };
    const std::string sha(64, 'a');
    const Case cases[] = {
        {kvn::config::executableKind, "gui", "1", ""},
        {kvn::config::executableKind, "console", "0", ""},
        {kvn::config::executableKind, "5", "5", ""},
        {kvn::config::executableKind, "2", "", "allowed values: \"console\" (\"0\"), \"gui\" (\"1\")"},
        {kvn::config::executableKind, "GUI", "", "allowed values"},
        {kvn::config::productKind, "orvix", "e", ""},
        {kvn::config::productKind, "i", "i", ""},
        {kvn::config::productKind, "installer", "", "allowed values: \"kelvane\" (\"i\"), \"orvix\" (\"e\")"},
        {kvn::config::singleInstance, "true", "1", ""},
        {kvn::config::singleInstance, "0", "0", ""},
        {kvn::config::singleInstance, "yes", "", "must be true or false"},
        {kvn::config::singleInstance, "2", "", "must be true or false"},
        {kvn::config::runtimeUnpackedSize, "-12", "-12", ""},
        {kvn::config::runtimeUnpackedSize, "12abc", "", "must be a whole number"},
        {kvn::config::runtimeUnpackedSize, "2147483648", "", "must be a whole number"},
        {kvn::config::runtimeUnpackedSize, "", "", "must be a whole number"},
        {kvn::config::searchSequence, "R.\\.\\jre;;Y;EJAVA_HOME;", "R.\\.\\jre;;Y;EJAVA_HOME;", ""},
        {kvn::config::searchSequence, "R.\\jre;Q.\\x", "", "the entry \"Q.\\x\" must begin with one of the letters ABRESY"},
        {kvn::config::downloadSha256, sha, sha, ""},
        {kvn::config::downloadSha256, "abc", "", "64 hexadecimal digits"},
        {kvn::config::jvmSubdirectory, std::string(199, 'j'), std::string(199, 'j'), ""},
        {kvn::config::jvmSubdirectory, std::string(200, 'j'), "",
         "is 200 characters long; the launcher reads at most 199 characters of config key 152 (jvmSubdirectory)"},
        {10204, std::string(6000, 'o'), "", "the launcher reads at most 5999 characters of config key 10204"},
        {99999, "anything at all", "anything at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.value.substr(0, 40));
        const kvn::CheckedConfigValue checked = kvn::checkConfigValue(c.id, c.value);
        if (c.problem.empty()) {
            EXPECT_EQ(checked.problem, "");
            EXPECT_EQ(checked.stored, c.stored);
        } else {
            EXPECT_NE(checked.problem.find(c.problem), std::string::npos) << checked.problem;
        }
    }
}

TEST(MessageCatalogue, NamesAndFormatsOfTheMessagesTheLauncherShows) {
    std::set<int32_t> ids;
    std::set<std::string> names;
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        EXPECT_TRUE(ids.insert(message.id).second) << message.id;
        EXPECT_TRUE(names.insert(message.name).second) << message.name;
        EXPECT_EQ(kvn::findMessage(std::string(message.name)), &message);
        EXPECT_EQ(kvn::findConfigKey(std::string(message.name)), nullptr) << message.name;
    }
    EXPECT_EQ(ids.size(), 29u);
    EXPECT_EQ(kvn::findMessage(kvn::message::downloadProgress)->formatArguments,
              std::vector<kvn::FormatArgument>(4, kvn::FormatArgument::floatingPoint));
    EXPECT_EQ(kvn::findMessage(kvn::message::noRuntimeLocate)->formatArguments,
              std::vector<kvn::FormatArgument>{kvn::FormatArgument::narrowText});
    EXPECT_STREQ(kvn::findMessage(kvn::message::internalError)->placeholder, "the code");
    EXPECT_EQ(kvn::findMessage(1001), nullptr);  // carried by DataFiles, never shown
}

}  // namespace
