/*
 * Puts an icon, version information and an execution level into the resources of a launcher image
 * held in memory, and reads them back from such an image. parseResourceField fills
 * InstallerResources from the manifest's JSON, validateResources checks the result, and
 * applyResources reads the image's resource tree, replaces what was given and writes the tree
 * back. validateResources has to pass before applyResources runs, because versionInfo uses the
 * parsed version numbers without a further check. readResourceFacts takes the opposite way and
 * reports what an image holds.
 */
#include "pe/installer_resources.h"

#include <algorithm>
#include <set>

#include "files/files.h"
#include "files/progress.h"
#include "files/text.h"
#include "pe/pe_resources.h"

namespace kvnpack::detail {

namespace {

// The launcher's own icon group: its windows and dialogs show this one.
constexpr uint16_t kIconGroup = 1001;
constexpr uint16_t kVersionResource = 1;
// Windows looks for the application manifest of an executable under id 1.
constexpr uint16_t kManifestResource = 1;
// U.S. English and UTF-16, as the launcher's own version information is written.
constexpr uint16_t kEnglish = 0x0409;
constexpr uint16_t kUnicodeCodePage = 1200;
// The key of the string table is the language and the code page in hexadecimal: 0409, then 04B0
// for 1200. It must agree with the two constants above, which versionInfo writes as the
// translation.
constexpr const char* kStringTable = "040904B0";
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

// In the order of ExecutionLevel, whose values serve as indexes here in both directions.
constexpr const char* kLevelNames[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Sizes of 5 to 8 all become 8. The alignment counts from the start of this string, so it holds in
// the finished resource only because versionNode puts each child at a multiple of 4 too.
void padTo4(std::string& out) { out.resize((out.size() + 3) / 4 * 4, '\0'); }

// The terminating zero is part of the result, so an empty text gives two bytes.
std::string utf16Bytes(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) append16(out, unit);
    append16(out, 0);
    return out;
}

// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0 to 65535; missing parts are 0.
std::optional<std::array<uint16_t, 4>> parseVersion(const std::string& text) {
    std::array<uint16_t, 4> parts{};
    size_t part = 0;
    size_t digits = 0;
    uint32_t value = 0;
    // Runs one step past the last character, so that the end of the text closes the last part just
    // as a dot does.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // No digits since the last dot refuses "", "1..2" and "1."; a fifth part is refused
            // before it could be written past the array.
            if (digits == 0 || part == parts.size()) return std::nullopt;
            parts[part++] = static_cast<uint16_t>(value);
            digits = 0;
            value = 0;
        } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            // At most five digits are read, so value stays below 100000 and cannot overflow before
            // this test refuses 65536 and above.
            if (value > 0xFFFF) return std::nullopt;
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    return parts;
}

std::string productVersionOf(const VersionResource& version) {
    return version.productVersion.empty() ? version.fileVersion : version.productVersion;
}

// One node of version information: its length, the length of its value
// (characters for a text), its type (1 text, 0 binary), its key, its value
// and its children, each 32-bit aligned.
std::string versionNode(const std::u16string& key, const std::string& value, uint16_t valueLength, bool text,
                        const std::vector<std::string>& children = {}) {
    // Room for the three 16-bit header fields, filled in at the end when the length is known.
    std::string node(6, '\0');
    node += utf16Bytes(key);
    padTo4(node);
    node += value;
    for (const auto& child : children) {
        // Padding goes in front of a child and not behind the last one, so the node's length does
        // not count it. Children whose size is a multiple of 4 add none.
        padTo4(node);
        node += child;
    }
    // Low byte first. The field has 16 bits, so a node above 65535 bytes would store a wrong
    // length; versionSizeProblem refuses such texts. Checking the outermost node is enough, as it
    // is longer than each node inside it.
    node[0] = static_cast<char>(node.size() & 0xFF);
    node[1] = static_cast<char>(node.size() >> 8);
    node[2] = static_cast<char>(valueLength & 0xFF);
    node[3] = static_cast<char>(valueLength >> 8);
    node[4] = text ? 1 : 0;
    return node;
}

// The outcome of the conversion is not reported here; parseVersionObject has refused invalid UTF-8
// in the manifest's JSON before.
std::u16string wide(const std::string& utf8) {
    std::u16string out;
    utf8ToUtf16(utf8, out);
    return out;
}

// The value length of a text counts UTF-16 units with the terminating zero: "2.1" gives 4, though
// it takes 8 bytes.
std::string textNode(const std::string& key, const std::string& value) {
    const std::u16string text = wide(value);
    return versionNode(wide(key), utf16Bytes(text), static_cast<uint16_t>(text.size() + 1), true);
}

std::string fixedFileInfo(const std::array<uint16_t, 4>& file, const std::array<uint16_t, 4>& product) {
    std::string info;
    append32(info, kFixedInfoSignature);
    append32(info, 0x00010000);  // structure version
    append32(info, uint32_t{file[0]} << 16 | file[1]);
    append32(info, uint32_t{file[2]} << 16 | file[3]);
    append32(info, uint32_t{product[0]} << 16 | product[1]);
    append32(info, uint32_t{product[2]} << 16 | product[3]);
    append32(info, 0x3F);     // flags mask
    append32(info, 0);        // flags
    append32(info, 0x40004);  // Windows NT, 32-bit API
    append32(info, 1);        // an application
    append32(info, 0);        // no subtype
    append32(info, 0);        // no date
    append32(info, 0);
    return info;
}

// The texts in the order they are stored; the absent ones are left out.
std::vector<std::pair<std::string, std::string>> versionTexts(const VersionResource& version) {
    // ProductVersion has no pointer because its text may be the file version instead; the loop
    // takes product for it.
    const std::pair<const char*, const std::string*> fields[] = {
        {"CompanyName", &version.companyName},         {"FileDescription", &version.fileDescription},
        {"FileVersion", &version.fileVersion},         {"LegalCopyright", &version.copyright},
        {"ProductName", &version.productName},         {"ProductVersion", nullptr},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    const std::string product = productVersionOf(version);
    for (const auto& [key, value] : fields) {
        const std::string& text = value ? *value : product;
        if (!text.empty()) texts.emplace_back(key, text);
    }
    return texts;
}

std::string versionInfo(const VersionResource& version) {
    std::vector<std::string> strings;
    for (const auto& [key, value] : versionTexts(version)) strings.push_back(textNode(key, value));
    std::string translation;
    append16(translation, kEnglish);
    append16(translation, kUnicodeCodePage);
    // Strings sit two levels down: StringFileInfo holds the language table, and the table holds
    // one text node per field. readVersionFacts walks the same levels.
    const std::string stringFileInfo =
        versionNode(u"StringFileInfo", "", 0, true, {versionNode(wide(kStringTable), "", 0, true, strings)});
    const std::string varFileInfo =
        versionNode(u"VarFileInfo", "", 0, true, {versionNode(u"Translation", translation, 4, false)});
    // Both results are dereferenced unchecked, so both versions must have passed versionProblem
    // before this function is called.
    const std::string fixed = fixedFileInfo(*parseVersion(version.fileVersion), *parseVersion(productVersionOf(version)));
    return versionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false,
                       {stringFileInfo, varFileInfo});
}

// A node read back: its key, its value bytes and the bytes of its children.
struct VersionNode {
    std::u16string key;
    std::string value;
    std::vector<std::string> children;
};

std::optional<VersionNode> readVersionNode(const std::string& bytes) {
    if (bytes.size() < 6) return std::nullopt;
    // A stored length greater than the data is cut to the data, so the reads below stay inside
    // bytes.
    const size_t length = std::min<size_t>(read16(bytes, 0), bytes.size());
    const size_t valueLength = read16(bytes, 2);
    const bool text = read16(bytes, 4) == 1;
    VersionNode node;
    size_t at = 6;
    for (; at + 1 < length && read16(bytes, at) != 0; at += 2) node.key += static_cast<char16_t>(read16(bytes, at));
    // Steps over the key's terminating zero and then up to the next multiple of 4: a key that ends
    // at 28 puts the value at 32.
    at = (at + 2 + 3) / 4 * 4;
    // Text lengths count characters and are doubled to bytes. The result is capped by what is left
    // of the node, or 0 when the aligned position is already behind its end.
    const size_t valueBytes = std::min(text ? valueLength * 2 : valueLength, length - std::min(at, length));
    if (at <= length) node.value = bytes.substr(at, valueBytes);
    at = (at + valueBytes + 3) / 4 * 4;
    while (at + 6 <= length) {
        const size_t childLength = read16(bytes, at);
        // A child shorter than its own header ends the list. Without this test a length of 0 would
        // leave at where it is and the loop would not end.
        if (childLength < 6 || at + childLength > length) break;
        // Children are kept as raw bytes; the caller reads each with readVersionNode when it goes
        // a level deeper.
        node.children.push_back(bytes.substr(at, childLength));
        at = (at + childLength + 3) / 4 * 4;
    }
    return node;
}

// Stops at the first zero unit, so the terminator and what may follow it do not reach the text.
std::string textOf(const std::string& utf16) {
    std::u16string text;
    for (size_t at = 0; at + 1 < utf16.size() && read16(utf16, at) != 0; at += 2) text += static_cast<char16_t>(read16(utf16, at));
    return utf16ToUtf8(text);
}

void readVersionFacts(const std::string& bytes, ResourceFacts& facts) {
    const auto root = readVersionNode(bytes);
    // Data without a complete fixed part leaves facts as it was, with hasVersion untouched.
    if (!root || root->value.size() < 52 || read32(root->value, 0) != kFixedInfoSignature) return;
    facts.hasVersion = true;
    // Undoes the packing of fixedFileInfo: the shifted number gives the upper part and the cast
    // alone keeps the lower 16 bits.
    const auto unpack = [&](size_t at, std::array<uint16_t, 4>& version) {
        version = {static_cast<uint16_t>(read32(root->value, at) >> 16), static_cast<uint16_t>(read32(root->value, at)),
                   static_cast<uint16_t>(read32(root->value, at + 4) >> 16), static_cast<uint16_t>(read32(root->value, at + 4))};
    };
    unpack(8, facts.fileVersion);
    unpack(16, facts.productVersion);
    for (const auto& child : root->children) {
        const auto info = readVersionNode(child);
        if (!info || info->key != u"StringFileInfo" || info->children.empty()) continue;
        // Reads the texts of the first language table; further tables in the same node are passed
        // over.
        const auto table = readVersionNode(info->children.front());
        if (!table) continue;
        for (const auto& entry : table->children) {
            if (const auto text = readVersionNode(entry)) facts.versionTexts.emplace_back(utf16ToUtf8(text->key), textOf(text->value));
        }
    }
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of the level attribute of requestedExecutionLevel: where it
// starts in the manifest text and how long it is. The element's attributes
// are read one by one, each a name, "=" between optional blanks and a quoted
// value; one that is not so formed ends the search.
std::optional<std::pair<size_t, size_t>> levelAttribute(const std::string& manifest) {
    const std::string element = "<requestedExecutionLevel";
    const size_t start = manifest.find(element);
    if (start == std::string::npos) return std::nullopt;
    const size_t size = manifest.size();
    size_t at = start + element.size();
    // Tells whether there was a blank at all, which the loop below needs between two attributes.
    const auto skipBlanks = [&] {
        const size_t from = at;
        while (at < size && isXmlBlank(manifest[at])) ++at;
        return at > from;
    };
    // Ends without a result when no blank follows the element name, so a longer name that merely
    // begins the same way is not taken for this element.
    while (skipBlanks() && at < size) {
        const size_t name = at;
        while (at < size && !isXmlBlank(manifest[at]) && manifest[at] != '=' && manifest[at] != '/' && manifest[at] != '>') ++at;
        // An empty name means that "/", ">" or a stray "=" stands here: the element ends or is
        // malformed, and no level was found before.
        if (at == name) return std::nullopt;
        const bool isLevel = manifest.compare(name, at - name, "level") == 0;
        skipBlanks();
        if (at >= size || manifest[at] != '=') return std::nullopt;
        ++at;
        skipBlanks();
        if (at >= size || (manifest[at] != '"' && manifest[at] != '\'')) return std::nullopt;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const size_t close = manifest.find(manifest[at], at + 1);
        if (close == std::string::npos) return std::nullopt;
        // The range lies between the quotes: for level="asInvoker" it starts at the "a" and has
        // length 9, so replacing it keeps the quotes.
        if (isLevel) return std::make_pair(at + 1, close - at - 1);
        at = close + 1;
    }
    return std::nullopt;
}

struct IconFile {
    std::string group;               // the group resource's bytes, icon ids still 0
    std::vector<std::string> images;  // in the file's order
};

// An .ico file: a 6-byte header (0, type 1, count), 16 bytes per image
// (width, height, colours, reserved, planes, bits, size, offset), the images.
// The group resource has the same header and 14-byte entries that end with
// the image's resource id instead of its offset.
std::optional<std::string> parseIcon(const std::string& ico, IconFile& icon) {
    if (ico.size() < 6 || read16(ico, 0) != 0 || read16(ico, 2) != 1) return "is not an icon file (.ico)";
    const uint16_t count = read16(ico, 4);
    if (count == 0) return "holds no image";
    // The whole directory must be there before the loop reads from it; two images need 6 + 32 = 38
    // bytes.
    if (ico.size() < 6 + 16u * count) return "is cut short: its directory names " + std::to_string(count) + " images";
    icon.group = ico.substr(0, 6);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16u * i;
        const uint32_t size = read32(ico, entry + 8);
        const uint32_t offset = read32(ico, entry + 12);
        // Comparing size with what remains behind offset avoids adding two 32-bit numbers from the
        // file, whose sum could wrap. In a file of 122 bytes an image at 22 may have up to 100.
        if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
            return "is damaged: image " + std::to_string(i + 1) + " lies outside the file";
        }
        // The first 12 bytes of an entry are the same in both formats. The two zero bytes behind
        // them hold the place of the id that replaceIcon fills in, which makes up the 14 bytes.
        icon.group += ico.substr(entry, 12);
        append16(icon.group, 0);
        icon.images.push_back(ico.substr(offset, size));
    }
    return std::nullopt;
}

// Gives the first language the resource already has, so that its replacement is stored under the
// same one; English when there is none.
uint16_t languageOf(const ResourceNames& names, uint16_t id) {
    const auto found = names.find(ResourceName{id, {}});
    return found == names.end() || found->second.empty() ? kEnglish : found->second.begin()->first;
}

Status readIconFile(const Manifest& manifest, std::string& ico) {
    const InstallerResources& resources = manifest.resources;
    // Bytes that are already in memory win over a path, and no file is opened then.
    if (resources.iconBytes) {
        ico = *resources.iconBytes;
        return {};
    }
    InputFile file;
    if (Status opened = file.open(resources.iconPath); !opened) return {errorIn(manifest.source, "icon", opened.error)};
    ico.assign(file.size(), '\0');
    if (!file.readAt(0, ico.data(), ico.size())) return {errorIn(manifest.source, "icon", file.path() + ": cannot be read")};
    return {};
}

// Replaces icon group 1001 and the images it names; the new images take the
// lowest ids that no other icon uses.
Status replaceIcon(ResourceTree& tree, const Manifest& manifest) {
    std::string ico;
    if (Status read = readIconFile(manifest, ico); !read) return read;
    IconFile icon;
    const std::string path = manifest.resources.iconBytes ? "" : manifest.resources.iconPath + " ";
    // The new icon is parsed before the tree is touched, so a damaged file leaves the old icon in
    // place.
    if (auto problem = parseIcon(ico, icon)) return {errorIn(manifest.source, "icon", path + *problem)};
    ResourceNames& groups = tree[ResourceName{resource_type::groupIcon, {}}];
    ResourceNames& images = tree[ResourceName{resource_type::icon, {}}];
    // Must be read before the old group is erased below, after which only the default would be
    // left.
    const uint16_t language = languageOf(groups, kIconGroup);
    if (const auto old = groups.find(ResourceName{kIconGroup, {}}); old != groups.end()) {
        for (const auto& [oldLanguage, data] : old->second) {
            // An image's id stands in the last two bytes of its 14-byte entry. The groups of all
            // languages are walked, and an incomplete entry at the end is ignored.
            for (size_t entry = 6; entry + 14 <= data.bytes.size(); entry += 14) {
                images.erase(ResourceName{read16(data.bytes, entry + 12), {}});
            }
        }
        groups.erase(old);
    }
    // Ids run from 1 to 65535.
    const size_t taken = static_cast<size_t>(std::count_if(
        images.begin(), images.end(), [](const auto& image) { return image.first.name.empty() && image.first.id != 0; }));
    // The old icon's images are gone by now, so their ids count as free. Images stored under a
    // name take no id.
    const size_t free = 0xFFFF - taken;
    // This guarantees that the search below finds an id for each image before the 16-bit id would
    // wrap to 0.
    if (icon.images.size() > free) {
        return {errorIn(manifest.source, "icon",
                        path + "has " + std::to_string(icon.images.size()) + " images, but the stub leaves only " +
                            std::to_string(free) + " icon ids free")};
    }
    // The id moves only forward: with 1 and 3 taken, two new images get 2 and 4.
    uint16_t id = 1;
    for (size_t i = 0; i < icon.images.size(); ++i, ++id) {
        if (interruptRequested()) return {kInterruptedProblem};
        while (images.count(ResourceName{id, {}})) ++id;
        images[ResourceName{id, {}}][language] = {icon.images[i], 0};
        // Writes the id, low byte first, over the zeros that parseIcon left in the entry of the
        // same image, so the order of images and entries must stay the same.
        icon.group[6 + 14 * i + 12] = static_cast<char>(id & 0xFF);
        icon.group[6 + 14 * i + 13] = static_cast<char>(id >> 8);
    }
    // Stored last because the group is complete only when each entry has its id.
    groups[ResourceName{kIconGroup, {}}][language] = {icon.group, 0};
    return {};
}

void replaceVersion(ResourceTree& tree, const VersionResource& version) {
    ResourceNames& versions = tree[ResourceName{resource_type::version, {}}];
    const uint16_t language = languageOf(versions, kVersionResource);
    // Removes the version information of each id and language, so that no older one stays beside
    // the new. The language is taken before this for the same reason as with the icon.
    versions.clear();
    versions[ResourceName{kVersionResource, {}}][language] = {versionInfo(version), 0};
}

Status replaceExecutionLevel(ResourceTree& tree, ExecutionLevel level) {
    ResourceNames& manifests = tree[ResourceName{resource_type::manifest, {}}];
    const auto found = manifests.find(ResourceName{kManifestResource, {}});
    if (found == manifests.end() || found->second.empty()) return {"has no manifest resource to set the execution level in"};
    // The text is changed in place inside the tree, in the first language found. Everything around
    // the level's value is kept, and the new value may be longer or shorter.
    std::string& text = found->second.begin()->second.bytes;
    const auto attribute = levelAttribute(text);
    if (!attribute) return {"its manifest resource has no requestedExecutionLevel with a level"};
    text.replace(attribute->first, attribute->second, kLevelNames[static_cast<int>(level)]);
    return {};
}

// An empty result means that parseVersion accepts the text, and versionInfo relies on that.
std::string versionProblem(const std::string& text) {
    if (parseVersion(text)) return "";
    return "\"" + text + "\" is no version: give one to four numbers from 0 to 65535 separated by dots, such as \"2.1.0\"";
}

// The version object's text fields, by their manifest names.
struct VersionField {
    const char* name;
    // A pointer to the member, so that the parser and the size check can share one table of
    // fields.
    std::string VersionResource::*text;
};
constexpr VersionField kVersionFields[] = {
    {"fileVersion", &VersionResource::fileVersion},         {"productVersion", &VersionResource::productVersion},
    {"productName", &VersionResource::productName},         {"companyName", &VersionResource::companyName},
    {"fileDescription", &VersionResource::fileDescription}, {"copyright", &VersionResource::copyright},
};

std::optional<JsonProblem> parseVersionObject(const Json& value, VersionResource& version) {
    if (!value.is_object()) return JsonProblem{"version", "must be an object such as {\"fileVersion\": \"1.0.0\"}"};
    for (const auto& item : value.items()) {
        const std::string& key = item.key();
        const Json& text = item.value();
        const auto field = std::find_if(std::begin(kVersionFields), std::end(kVersionFields),
                                        [&](const VersionField& f) { return key == f.name; });
        // An unknown name is refused rather than skipped, so a misspelt field does not silently
        // vanish from the installer.
        if (field == std::end(kVersionFields)) {
            return JsonProblem{"version." + key, "unknown field (known: fileVersion, productVersion, productName, "
                                                 "companyName, fileDescription, copyright)"};
        }
        if (!text.is_string()) return JsonProblem{"version." + key, "must be a string"};
        // The converted text is thrown away; the conversion just proves that the UTF-8 is valid,
        // and the original is stored. Whether a version has the right form is left to
        // validateResources.
        std::u16string checked;
        if (!utf8ToUtf16(text.get<std::string>(), checked)) return JsonProblem{"version." + key, "is not valid UTF-8"};
        version.*(field->text) = text.get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

// To be asked before parseResourceField, which takes each field other than icon and version for
// executionLevel.
bool isResourceField(const std::string& field) {
    return field == "icon" || field == "version" || field == "executionLevel";
}

std::optional<JsonProblem> parseResourceField(const std::string& field, const Json& value,
                                              const std::filesystem::path& folder, InstallerResources& resources) {
    if (field == "icon") {
        if (!value.is_string()) return JsonProblem{"icon", "must be a string: the path of a .ico file"};
        const std::filesystem::path given = toPath(value.get<std::string>());
        // A relative path counts from folder, not from the directory the program runs in.
        resources.iconPath = pathText(given.is_absolute() ? given : folder / given);
        return std::nullopt;
    }
    if (field == "version") {
        // Starts from empty fields, and even an empty object counts as a version given:
        // validateResources then reports the missing fileVersion.
        resources.version.emplace();
        return parseVersionObject(value, *resources.version);
    }
    for (int level = 0; level < 3; ++level) {
        // The spelling must match exactly, including case; the position in the table becomes the
        // enum value.
        if (value.is_string() && value.get<std::string>() == kLevelNames[level]) {
            resources.executionLevel = static_cast<ExecutionLevel>(level);
            return std::nullopt;
        }
    }
    return JsonProblem{"executionLevel", "must be \"asInvoker\", \"highestAvailable\" or \"requireAdministrator\""};
}

// The lengths in version information are 16-bit: texts that make it longer
// would wrap them into a damaged resource. Named by the longest text.
std::optional<JsonProblem> versionSizeProblem(const VersionResource& version) {
    // Builds the complete information just to measure it, so the versions must already be valid
    // when this is called.
    const size_t size = versionInfo(version).size();
    if (size <= 0xFFFF) return std::nullopt;
    const VersionField* longest = &kVersionFields[0];
    for (const VersionField& field : kVersionFields) {
        // Lengths are compared in UTF-8 bytes, and of two equally long texts the one earlier in
        // the table is named.
        if ((version.*(field.text)).size() > (version.*(longest->text)).size()) longest = &field;
    }
    return JsonProblem{std::string("version.") + longest->name,
                       "the version texts make version information of " + std::to_string(size) +
                           " bytes; Windows allows at most 65535 (about 32,000 characters of text in all)"};
}

Status validateResources(const Manifest& manifest) {
    const InstallerResources& resources = manifest.resources;
    if (resources.version) {
        const VersionResource& version = *resources.version;
        if (version.fileVersion.empty()) return {errorIn(manifest.source, "version.fileVersion", "missing")};
        // An empty product version is checked as the file version it falls back to, so leaving it
        // out is no problem.
        const std::pair<const char*, std::string> versions[] = {{"version.fileVersion", version.fileVersion},
                                                                {"version.productVersion", productVersionOf(version)}};
        for (const auto& [field, text] : versions) {
            if (std::string problem = versionProblem(text); !problem.empty()) return {errorIn(manifest.source, field, problem)};
        }
        // Comes after the loop because measuring needs version numbers that can be parsed.
        if (auto problem = versionSizeProblem(version)) return {errorIn(manifest.source, problem->field, problem->problem)};
    }
    // Finds a missing or unsuitable icon file early; its contents are read and parsed later, in
    // replaceIcon.
    if (!resources.iconBytes && !resources.iconPath.empty()) {
        if (Status regular = checkRegularFile(resources.iconPath); !regular) return {errorIn(manifest.source, "icon", regular.error)};
    }
    return {};
}

// The replacements work on tree, and image is handed over for rewriting only after they have
// succeeded. A bad icon or a stub without a usable manifest therefore leaves image as it was.
Status applyResources(std::string& image, const std::string& stubPath, const Manifest& manifest) {
    const InstallerResources& resources = manifest.resources;
    ResourceTree tree;
    if (Status read = readResources(image, tree); !read) return {stubPath + ": its resources cannot be read: " + read.error};
    if (resources.iconBytes || !resources.iconPath.empty()) {
        if (Status icon = replaceIcon(tree, manifest); !icon) return icon;
    }
    if (resources.version) replaceVersion(tree, *resources.version);
    if (resources.executionLevel) {
        if (Status level = replaceExecutionLevel(tree, *resources.executionLevel); !level) {
            // replaceExecutionLevel does not know the stub's path, so its message gets the path
            // and the manifest field here.
            return {errorIn(manifest.source, "executionLevel", stubPath + ": " + level.error)};
        }
    }
    if (Status written = writeResources(image, tree); !written) return {stubPath + ": its resources cannot be rewritten: " + written.error};
    return {};
}

Status readResourceFacts(const std::string& image, ResourceFacts& facts) {
    ResourceTree tree;
    if (Status read = readResources(image, tree); !read) return read;
    // Gives the bytes of the first language, or null when the resource is absent, which is no
    // error: the matching facts are then left alone. The pointer refers into tree and is good only
    // while tree exists unchanged.
    const auto resource = [&](uint16_t type, uint16_t id) -> const std::string* {
        const auto names = tree.find(ResourceName{type, {}});
        if (names == tree.end()) return nullptr;
        const auto found = names->second.find(ResourceName{id, {}});
        return found == names->second.end() || found->second.empty() ? nullptr : &found->second.begin()->second.bytes;
    };
    if (const std::string* group = resource(resource_type::groupIcon, kIconGroup)) {
        for (size_t entry = 6; entry + 14 <= group->size(); entry += 14) {
            // A width or height of 0 stands for 256.
            const auto side = [&](size_t at) { return static_cast<uint16_t>(static_cast<unsigned char>((*group)[at]) ? static_cast<unsigned char>((*group)[at]) : 256); };
            // Reads the entry as parseIcon wrote it: width and height in the first two bytes, the
            // bits at 6 and the image's size in bytes at 8.
            facts.icon.push_back({side(entry), side(entry + 1), read16(*group, entry + 6), read32(*group, entry + 8)});
        }
    }
    if (const std::string* version = resource(resource_type::version, kVersionResource)) readVersionFacts(*version, facts);
    if (const std::string* manifest = resource(resource_type::manifest, kManifestResource)) {
        // The value is reported as it stands in the manifest, even when it is none of kLevelNames.
        if (const auto attribute = levelAttribute(*manifest)) facts.executionLevel = manifest->substr(attribute->first, attribute->second);
    }
    return {};
}

}  // namespace kvnpack::detail
