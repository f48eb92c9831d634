// The reference of the config keys and messages, and the manifest's schema,
// made from the tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/config_keys.h"
#include "core/message_catalogue.h"
#include "kvnpack.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeyReference, DescribesEveryKeyAndMessageFoundByNameOrId) {
    const std::string all = kvnpack::keyReference();
    const std::string page = kvnpack::keyReferenceMarkdown();
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        SCOPED_TRACE(key.name);
        const std::optional<std::string> entry = kvnpack::keyReference(key.name);
        ASSERT_TRUE(entry);
        // The id written as text finds the very entry that the name finds, and the next check
        // wants that entry word for word in the full reference.
        EXPECT_EQ(kvnpack::keyReference(std::to_string(key.id)), entry);
        EXPECT_TRUE(contains(all, *entry));
        // The cell borders on both sides keep an id from matching inside a longer one: "| 107 | "
        // is not found in "| 10701 | ".
        EXPECT_TRUE(contains(page, "| `" + std::string(key.name) + "` | " + std::to_string(key.id) + " | " +
                                       kvn::configTypeName(key.type) + " | "));
    }
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        SCOPED_TRACE(message.name);
        const std::optional<std::string> entry = kvnpack::keyReference(message.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(kvnpack::keyReference(std::to_string(message.id)), entry);
        EXPECT_TRUE(contains(all, *entry));
        EXPECT_TRUE(contains(page, "| `" + std::string(message.name) + "` | " + std::to_string(message.id) + " | "));
    }
    // Lookup minds the case of letters: the key is executableKind. 1001 is the id of neither a key
    // nor a message.
    EXPECT_FALSE(kvnpack::keyReference("executablekind"));
    EXPECT_FALSE(kvnpack::keyReference("1001"));
}

TEST(KeyReference, EntriesFitATerminal) {
    const std::string all = kvnpack::keyReference();
    size_t start = 0;
    // Each line runs from start up to its newline, which is not counted in the width.
    for (size_t end = all.find('\n'); end != std::string::npos; start = end + 1, end = all.find('\n', start)) {
        const std::string line = all.substr(start, end - start);
        // Counted in code points: the German texts hold umlauts.
        size_t width = 0;
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, which the mask
        // turns into 0x80. They add nothing, so "ü" (C3 BC) counts as 1.
        for (unsigned char c : line) width += (c & 0xC0) != 0x80;
        EXPECT_LE(width, 78u) << line;
    }
}

// The schema names every key a manifest may give, with its fixed values.
TEST(ManifestSchema, CarriesTheKeysWithTheirRules) {
    const auto schema = nlohmann::json::parse(kvnpack::manifestSchema());
    const auto& config = schema["properties"]["config"]["properties"];
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        // These two are made from the payload list and refused when set by hand, so the schema
        // must not offer them.
        const bool fromPayload = key.id == 2002 || key.id == 2003;
        EXPECT_EQ(config.contains(key.name), !fromPayload) << key.name;
    }
    // Each value is allowed by name, as digits in a string and as a number. JSON arrays compare in
    // order, so the schema must keep this order too.
    EXPECT_EQ(config["executableKind"]["enum"], nlohmann::json::parse(R"(["console", "0", 0, "gui", "1", 1,
                                                                        "gui-console-runtime", "5", 5])"));
    // The same limit that the value length tests expect for config key 152.
    EXPECT_EQ(config["jvmSubdirectory"]["maxLength"], 199);
    // Each message by its name and by its id, and nothing else by name.
    const auto& messages = schema["$defs"]["messages"]["properties"];
    // One property for the name and one for the id of each message. The exact count is what shows
    // that no other property slipped in.
    EXPECT_EQ(messages.size(), 2 * kvn::messageCatalogue().size());
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        EXPECT_EQ(messages[message.name], messages[std::to_string(message.id)]) << message.name;
    }
}

}  // namespace
