/*
 * Turns command-line settings into changes of the manifest's JSON document. applySettings takes
 * the texts in order: parseSetting cuts a text at its "=", parsePath splits the part before it
 * into member and index steps, and set walks those steps down from root and stores the value. The
 * helpers return a problem as text, with "" for success, and applySettings puts the setting in
 * front of it. Work stops at the first problem; what was changed in root until then stays changed.
 */
#include "manifest/manifest_settings.h"

#include <optional>
#include <sstream>


namespace kvnpack::detail {

namespace {

struct Step {
    std::string member;            // when not an index
    std::optional<size_t> index;   // a list's entry
};

struct Setting {
    std::vector<Step> path;
    std::string value;
    // True for ":=": value is then JSON text still to be parsed, else it is the string to store.
    bool json = false;
};

// The offset of the "=" that ends the path: the first one outside double quotes.
size_t endOfPath(const std::string& setting) {
    // The flag flips at each quote, so config."a=b"=x is cut at its second "=". Nothing behind the
    // cut is looked at: name=a=b gives the value a=b.
    bool quoted = false;
    for (size_t i = 0; i < setting.size(); ++i) {
        if (setting[i] == '"') quoted = !quoted;
        if (setting[i] == '=' && !quoted) return i;
    }
    return std::string::npos;
}

// The steps of a path, or the problem with it.
std::string parsePath(const std::string& text, std::vector<Step>& steps) {
    size_t at = 0;
    while (at < text.size()) {
        // Each step after the first field needs a "." before it. A path that ends in "." leaves at
        // on the end of the text, where the empty-name check below refuses it.
        if (!steps.empty()) {
            if (text[at] != '.') return "expected \".\" or \"[\" at " + std::to_string(at + 1) + " of the path";
            ++at;
        }
        Step step;
        if (at < text.size() && text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return "a quoted field has no closing quote";
            step.member = text.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const size_t end = text.find_first_of(".[", at);
            step.member = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (step.member.empty()) return "has an empty field name at " + std::to_string(at + 1) + " of the path";
            at = end == std::string::npos ? text.size() : end;
        }
        steps.push_back(std::move(step));
        while (at < text.size() && text[at] == '[') {
            const size_t close = text.find(']', at);
            const std::string digits = text.substr(at + 1, close == std::string::npos ? 0 : close - at - 1);
            // At most nine digits keep std::stoul within 32 bits (999999999), so it cannot throw
            // for a number out of range.
            if (close == std::string::npos || digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos) {
                return "a list entry is given as [index], such as locales[0]";
            }
            steps.push_back({"", std::stoul(digits)});
            at = close + 1;
        }
    }
    if (steps.empty()) return "names no field";
    return "";
}

std::string parseSetting(const std::string& text, Setting& setting) {
    const size_t equals = endOfPath(text);
    if (equals == std::string::npos) return "is not of the form path=value or path:=json";
    // In "a:=5" the "=" is at 2 and the ":" before it belongs to the operator, so the path is the
    // first character alone.
    const bool json = equals > 0 && text[equals - 1] == ':';
    setting.json = json;
    setting.value = text.substr(equals + 1);
    return parsePath(text.substr(0, json ? equals - 1 : equals), setting.path);
}

// Names the first count steps: for locales[0].prefix a count of 2 gives "locales[0]". A count of 0
// gives "(top level)", and sameAs gets that text too as the root's field.
std::string fieldName(const std::vector<Step>& path, size_t count) {
    std::string name;
    for (size_t i = 0; i < count; ++i) {
        if (path[i].index) {
            name += "[" + std::to_string(*path[i].index) + "]";
        } else {
            name += (i ? "." : "") + path[i].member;
        }
    }
    return name.empty() ? "(top level)" : name;
}

// Takes out the members of object that name what member does, under another name.
void removeOtherNames(Json& object, const std::string& objectField, const std::string& member, MemberIdentity sameAs) {
    const std::string identity = sameAs(objectField, member);
    if (identity.empty()) return;
    // The names are collected first because erasing from the object while iterating over it would
    // invalidate the iteration.
    std::vector<std::string> others;
    for (const auto& [name, value] : object.items()) {
        if (name != member && sameAs(objectField, name) == identity) others.push_back(name);
    }
    for (const std::string& name : others) object.erase(name);
}

std::string set(Json& root, const Setting& setting, Json value, MemberIdentity sameAs) {
    Json* at = &root;
    for (size_t i = 0; i < setting.path.size(); ++i) {
        const Step& step = setting.path[i];
        const std::string here = fieldName(setting.path, i);
        if (step.index) {
            if (!at->is_array()) return here + " is not a list";
            if (*step.index >= at->size()) {
                return here + " has " + std::to_string(at->size()) + " entries; [" + std::to_string(*step.index) +
                       "] is none of them";
            }
            at = &(*at)[*step.index];
        } else {
            // Indexing by a new member below leaves a null, which becomes an object here when the
            // path goes on. The root itself is not converted, and a null met by an index step is
            // refused as no list.
            if (at->is_null() && i > 0) *at = Json::object();
            if (!at->is_object()) return here + " is not an object";
            removeOtherNames(*at, here, step.member, sameAs);
            at = &(*at)[step.member];
        }
    }
    *at = std::move(value);
    return "";
}

}  // namespace

Status applySettings(Json& root, const std::vector<std::string>& settings, MemberIdentity sameAs) {
    for (const std::string& text : settings) {
        const auto refused = [&](const std::string& problem) { return Status{"--set " + text + ": " + problem}; };
        Setting setting;
        if (std::string problem = parseSetting(text, setting); !problem.empty()) return refused(problem);
        // The plain form stores this string as it is; for ":=" the parsed document takes its
        // place.
        Json value = setting.value;
        if (setting.json) {
            std::istringstream in(setting.value);
            JsonProblem problem;
            if (!parseManifestJson(in, value, problem)) {
                return refused("the value behind \":=\" is not valid JSON: " + problem.problem);
            }
        }
        if (std::string problem = set(root, setting, std::move(value), sameAs); !problem.empty()) return refused(problem);
    }
    return {};
}

}  // namespace kvnpack::detail

// Looks for the "=" alone; a malformed path or JSON value is reported later by applySettings.
bool kvnpack::isManifestSetting(const std::string& setting) { return detail::endOfPath(setting) != std::string::npos; }
