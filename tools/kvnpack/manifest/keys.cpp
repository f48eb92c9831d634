// The reference of the config keys and messages, from the tables in core:
// `kvnpack keys` prints it, docs/config-keys.md and the manifest's JSON
// Schema are made from it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

#include "core/config_ids.h"
#include "core/config_keys.h"
#include "core/message_catalogue.h"
#include "files/text.h"
#include "manifest/default_messages.h"
#include "manifest/keys.h"
#include "manifest/manifest_checks.h"
#include "manifest/schema_patterns.h"

namespace kvnpack {

using Json = nlohmann::ordered_json;

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const std::u16string* defaultText(int32_t id, bool german) {
    const DefaultMessage* text = kvn::firstWhere(defaultMessages(), [id](const DefaultMessage& t) { return t.id == id; });
    return german ? &text->german : &text->english;
}

std::string longestValue(const kvn::ConfigKey& key) {
    if (key.capacity == 0) return "any length";
    return std::to_string(key.capacity - 1) + " characters";
}

// text as lines of at most 78 characters, each indented as given; a word
// longer than a line keeps its own.
std::string wrapped(const std::string& text, const std::string& indent, const std::string& continuation) {
    constexpr size_t kWidth = 78;
    std::string out, line = indent;
    bool lineHasWords = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (lineHasWords && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = continuation;
            lineHasWords = false;
        }
        line += (lineHasWords ? " " : "") + word;
        lineHasWords = true;
        start = end + 1;
    }
    return out + line + "\n";
}

bool hasLengthRule(const kvn::ConfigKey& key) {
    return key.values.empty() && key.type != kvn::ConfigType::boolean && key.type != kvn::ConfigType::number;
}

std::string configEntry(const kvn::ConfigKey& key) {
    std::string out = std::string(key.name) + " (" + std::to_string(key.id) + "), " + kvn::configTypeName(key.type) +
                      "\n" + wrapped(key.meaning, "  ", "  ");
    for (const kvn::ConfigValueName& value : key.values) {
        out += wrapped(quoted(value.name) + " or " + quoted(value.stored) + ": " + value.meaning, "  value ", "    ");
    }
    for (const kvn::ConfigValueName& kind : key.entryKinds) {
        out += wrapped(quoted(std::string(kind.stored) + "...") + ": " + kind.name + ", " + kind.meaning, "  entry ",
                       "    ");
    }
    out += wrapped(key.whenAbsent, "  when absent: ", "    ");
    return hasLengthRule(key) ? out + "  longest value: " + longestValue(key) + "\n" : out;
}

std::string messageEntry(const kvn::MessageInfo& message) {
    std::string out = std::string(message.name) + " (" + std::to_string(message.id) + "), message\n" +
                      wrapped(message.role, "  ", "  ");
    if (*message.placeholder) out += "  {0}: " + std::string(message.placeholder) + "\n";
    out += wrapped(quoted(detail::utf16ToUtf8(*defaultText(message.id, false))), "  English: ", "    ");
    return out + wrapped(quoted(detail::utf16ToUtf8(*defaultText(message.id, true))), "  German: ", "    ");
}

const char kConfigIntroduction[] =
    "Config keys: give them in \"config\" by name or by id. A boolean is true or\n"
    "false, a number a whole number, a list entries separated by \";\"; a key with\n"
    "fixed values takes a value's name or its stored form. kvnpack build refuses\n"
    "a value of the wrong type, an unknown value and one longer than the\n"
    "launcher reads.\n";

const char kMessageIntroduction[] =
    "Messages: give them in \"messages\" or in a locale block by name or by id.\n"
    "Each message that a manifest leaves out gets the English text shown here,\n"
    "and the German one for locales beginning with \"de\".\n";

// One cell of a Markdown table.
std::string cell(std::string text) {
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.insert(at, "\\");
    return text;
}

std::string configValuesCell(const kvn::ConfigKey& key) {
    std::string out;
    for (const kvn::ConfigValueName& value : key.values) {
        out += (out.empty() ? "" : "; ") + std::string("`") + value.name + "` or `" + value.stored + "`: " + value.meaning;
    }
    for (const kvn::ConfigValueName& kind : key.entryKinds) {
        out += (out.empty() ? "" : "; ") + std::string("`") + kind.stored + "…`: " + kind.name;
    }
    return out;
}

// The texts a text, path or list key takes: 8-bit characters, and for
// some keys the form that kvnpack checks.
std::string configTextPattern(const kvn::ConfigKey& key) {
    if (!key.entryKinds.empty()) {
        std::string letters;
        for (const kvn::ConfigValueName& kind : key.entryKinds) letters += kind.stored;
        return detail::listEntriesPattern(letters);
    }
    if (key.id == kvn::config::minimumJavaVersion || key.id == kvn::config::maximumJavaVersion) {
        return detail::versionBoundPattern();
    }
    if (key.id == kvn::config::downloadSha256) return detail::sha256Pattern();
    return detail::latin1Pattern();
}

Json configValueSchema(const kvn::ConfigKey& key) {
    Json schema = {{"description", key.meaning}};
    if (!key.values.empty()) {
        Json allowed = Json::array();
        for (const kvn::ConfigValueName& value : key.values) {
            allowed.push_back(value.name);
            allowed.push_back(value.stored);
            if (key.type == kvn::ConfigType::number) allowed.push_back(std::stoi(value.stored));
        }
        schema["enum"] = std::move(allowed);
        return schema;
    }
    switch (key.type) {
    case kvn::ConfigType::boolean:
        schema["enum"] = {true, false, 1, 0, "1", "0", "true", "false"};
        return schema;
    case kvn::ConfigType::number:
        schema["type"] = {"integer", "string"};
        schema["minimum"] = INT32_MIN;
        schema["maximum"] = INT32_MAX;
        schema["pattern"] = detail::wholeNumberPattern();
        return schema;
    case kvn::ConfigType::text:
    case kvn::ConfigType::path:
    case kvn::ConfigType::list:
        break;
    }
    schema["type"] = {"string", "integer"};
    if (key.capacity > 0) schema["maxLength"] = key.capacity - 1;
    schema["pattern"] = configTextPattern(key);
    return schema;
}

// A member of an object that names it by name or by decimal id.
struct NamedMember {
    std::string name;
    int32_t id;
    Json schema;  // false: the member may not be given
};

// Each member under its name and under its id, never under both at once, and
// the other ids as the patterns say.
Json namedOrNumbered(const std::vector<NamedMember>& members, Json patterns) {
    Json properties = Json::object(), exclusive = Json::object();
    for (const NamedMember& member : members) {
        const std::string id = std::to_string(member.id);
        properties[id] = member.schema;
        if (member.schema.is_boolean()) continue;
        properties[member.name] = member.schema;
        exclusive[member.name] = {{"not", {{"required", {id}}}}};
    }
    return {{"type", "object"},
            {"properties", std::move(properties)},
            {"patternProperties", std::move(patterns)},
            {"dependentSchemas", std::move(exclusive)},
            {"additionalProperties", false}};
}

bool writtenFromPayload(int32_t id) { return id == kvn::config::payloadCount || id == kvn::config::payloadNames; }

}  // namespace

std::string keyReference() {
    std::string out = kConfigIntroduction;
    for (const kvn::ConfigKey& key : kvn::configKeys()) out += "\n" + configEntry(key);
    out += "\n";
    out += kMessageIntroduction;
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) out += "\n" + messageEntry(message);
    return out;
}

std::optional<std::string> keyReference(const std::string& nameOrId) {
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        if (nameOrId == key.name || nameOrId == std::to_string(key.id)) return configEntry(key);
    }
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        if (nameOrId == message.name || nameOrId == std::to_string(message.id)) return messageEntry(message);
    }
    return std::nullopt;
}

std::optional<std::string> nearestKeyName(const std::string& name) {
    std::vector<std::string> names;
    for (const kvn::ConfigKey& key : kvn::configKeys()) names.push_back(key.name);
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) names.push_back(message.name);
    return detail::nearestName(name, names);
}

std::string keyReferenceMarkdown() {
    std::string out =
        "# Config keys and messages\n\n"
        "<!-- Made by `kvnpack keys --markdown` (build target kvnpack_docs); edit core/config_keys.cpp,\n"
        "     core/message_catalogue.cpp or tools/kvnpack/manifest/default_messages.cpp instead. -->\n\n"
        "What a manifest may set, as `kvnpack keys` prints it. The manifest itself is described in\n"
        "[manifest.md](manifest.md).\n\n"
        "## Config keys\n\n" +
        std::string(kConfigIntroduction) +
        "\n| Name | Id | Type | Meaning | Values | When absent | Longest value |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        out += "| `" + std::string(key.name) + "` | " + std::to_string(key.id) + " | " + kvn::configTypeName(key.type) +
               " | " + cell(key.meaning) + " | " + cell(configValuesCell(key)) + " | " + cell(key.whenAbsent) + " | " +
               (hasLengthRule(key) ? longestValue(key) : "") + " |\n";
    }
    out += "\n## Messages\n\n" + std::string(kMessageIntroduction) +
           "\n| Name | Id | Shown for | {0} | English | German |\n|---|---|---|---|---|---|\n";
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        out += "| `" + std::string(message.name) + "` | " + std::to_string(message.id) + " | " + cell(message.role) +
               " | " + cell(message.placeholder) + " | " + cell(detail::utf16ToUtf8(*defaultText(message.id, false))) +
               " | " + cell(detail::utf16ToUtf8(*defaultText(message.id, true))) + " |\n";
    }
    return out;
}

// The config object: each key by name or id, the caption's fallback (1000),
// the version-specific option lines and other ids as 8-bit texts.
Json configSchema() {
    std::vector<NamedMember> keys;
    for (const kvn::ConfigKey& key : kvn::configKeys()) {
        keys.push_back({key.name, key.id, writtenFromPayload(key.id) ? Json(false) : configValueSchema(key)});
    }
    const Json eightBit = {{"type", {"string", "integer", "boolean"}}, {"pattern", detail::latin1Pattern()}};
    Json config = namedOrNumbered(keys, {{detail::idPattern(), eightBit},
                                         {detail::idAbovePattern(kvn::config::versionOptionLineBase),
                                          {{"maxLength", kvn::kTextCapacity - 1}}}});
    config["properties"][std::to_string(kvn::message::errorCaption)] = {
        {"type", {"string", "integer", "boolean"}},
        {"pattern", detail::latin1Pattern()},
        {"maxLength", kvn::kTextCapacity - 1}};
    return config;
}

// The messages object: each message by name or id, formats as the launcher
// fills them in; other ids are stored too.
Json messagesSchema() {
    std::vector<NamedMember> messages;
    for (const kvn::MessageInfo& message : kvn::messageCatalogue()) {
        Json schema = {{"type", "string"}, {"description", message.role}};
        if (!message.formatArguments.empty()) schema["pattern"] = detail::messageFormatPattern(message.formatArguments);
        messages.push_back({message.name, message.id, std::move(schema)});
    }
    return namedOrNumbered(messages, {{detail::idPattern(), {{"type", "string"}}}});
}

std::string manifestSchema() {
    const Json text = {{"type", "string"}};
    const Json file = {{"type", "object"},
                       {"required", {"name", "file"}},
                       {"properties", {{"name", {{"type", "string"}, {"pattern", detail::payloadNamePattern()}}}, {"file", text}}},
                       {"additionalProperties", false}};
    const Json locale = {{"type", "object"},
                         {"required", {"prefix"}},
                         {"properties",
                          {{"prefix", {{"type", "string"}, {"pattern", detail::localePrefixPattern()}}},
                           {"messages", {{"$ref", "#/$defs/messages"}}}}},
                         {"additionalProperties", false}};
    Json version = {{"type", "object"}, {"required", {"fileVersion"}}, {"additionalProperties", false}};
    for (const char* field : {"fileVersion", "productVersion", "productName", "companyName", "fileDescription", "copyright"}) {
        version["properties"][field] = text;
    }
    version["properties"]["fileVersion"]["pattern"] = detail::resourceVersionPattern();
    // Left empty, the product version is the file version.
    version["properties"]["productVersion"]["pattern"] = "^$|" + detail::resourceVersionPattern();
    Json schema = {
        {"$schema", "https://json-schema.org/draft/2020-12/schema"},
        {"$comment", "Made by kvnpack keys --schema (build target kvnpack_docs) from the key tables."},
        {"title", "kvnpack manifest"},
        {"type", "object"},
        {"properties",
         {{"$schema", text},
          {"config", configSchema()},
          {"messages", {{"$ref", "#/$defs/messages"}}},
          {"locales", {{"type", "array"}, {"items", locale}}},
          {"payload", {{"type", "array"}, {"items", file}}},
          {"archive", text},
          {"runtime",
           {{"type", "object"},
            {"required", {"directory"}},
            {"properties",
             {{"directory",
               {{"type", "string"},
                {"description", "a Windows x64 runtime folder (a jlink image or a JDK), made into jre.tar.gz"}}}}},
            {"additionalProperties", false}}},
          {"verify", {{"type", "boolean"}}},
          {"javaSide",
           {{"enum", {"builtin"}},
            {"description", "builtin: the build adds the launcher's own kvnruntime.jar, which starts mainClass"}}},
          {"icon", {{"type", "string"}, {"description", "an .ico file: the installer's icon"}}},
          {"version", version},
          {"executionLevel", {{"enum", {"asInvoker", "highestAvailable", "requireAdministrator"}}}}}},
        {"additionalProperties", false},
        {"$defs", {{"messages", messagesSchema()}}},
    };
    return schema.dump(2, ' ', false) + "\n";
}

}  // namespace kvnpack
