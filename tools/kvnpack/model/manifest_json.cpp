#include "model/manifest_json.h"

#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvnpack::detail {

namespace {

struct TextPosition {
    size_t line = 1;
    size_t column = 0;
    char last = 0;

    std::string text() const { return "line " + std::to_string(line) + ", column " + std::to_string(column); }
};

// The parser's way through the text: it keeps the line and column of the last
// character read, so that the problems the parser leaves to its handler (a key
// given twice, nesting too deep) can say where they stand.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    CountingIterator(std::istreambuf_iterator<char> at, TextPosition* position) : at_(at), position_(position) {}
    char operator*() const { return *at_; }
    CountingIterator& operator++() {
        position_->last = *at_;
        if (*at_ == '\n') {
            ++position_->line;
            position_->column = 0;
        } else {
            ++position_->column;
        }
        ++at_;
        return *this;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    std::istreambuf_iterator<char> at_;
    TextPosition* position_;
};

std::string withoutLibraryPrefix(const std::string& message) {
    const size_t end = message.find("] ");
    return message.rfind("[json.exception", 0) == 0 && end != std::string::npos ? message.substr(end + 2) : message;
}

// Builds the document from the parser's events. Members are appended to an
// object directly, not through the ordered object's insertion, which searches
// all members before; a key given twice is found through an index of the
// object's keys. So the whole reading stays linear.
class DocumentBuilder {
public:
    DocumentBuilder(Json& root, const TextPosition& position, JsonProblem& problem)
        : root_(root), position_(position), problem_(problem) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
    bool string(std::string& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return false; }  // JSON text has none
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key) {
        Container& object = open_.back();
        auto [first, fresh] = object.keys.emplace(key, position_);
        if (!fresh) {
            problem_ = {memberField(object, key),
                        "given twice (at " + position_.text() + "; first at " + first->second.text() + ")"};
            return false;
        }
        object.pendingKey = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // Outside a string no JSON text holds a "/": a literal that stops at
        // one can only be a comment.
        const std::string message = error.what();
        if (position_.last == '/' && message.find("invalid literal") != std::string::npos) {
            problem_ = {"", "JSON has no comments: remove the \"//\" or \"/*\" at " + position_.text()};
        } else {
            problem_ = {"", withoutLibraryPrefix(message)};
        }
        return false;
    }

private:
    struct Container {
        Json* value;
        std::string field;
        // The objects of config keys and of message ids name their members in quotes.
        bool keysAreIds = false;
        std::unordered_map<std::string, TextPosition> keys;
        std::string pendingKey;
    };

    static std::string memberField(const Container& object, const std::string& key) {
        if (object.field.empty()) return key;
        return object.field + "." + (object.keysAreIds ? "\"" + key + "\"" : key);
    }

    // Where the next value of the innermost container goes, and its field name.
    Json* place(Json&& value, std::string* field) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Container& parent = open_.back();
        if (parent.value->is_array()) {
            if (field) *field = parent.field + "[" + std::to_string(parent.value->size()) + "]";
            parent.value->get_ref<Json::array_t&>().push_back(std::move(value));
            return &parent.value->back();
        }
        if (field) *field = memberField(parent, parent.pendingKey);
        auto& members = parent.value->get_ref<Json::object_t&>();
        members.emplace_back(std::move(parent.pendingKey), std::move(value));
        return &members.back().second;
    }

    bool add(Json&& value) {
        place(std::move(value), nullptr);
        return true;
    }

    bool open(Json&& container) {
        const bool keysAreIds = !open_.empty() && open_.back().value->is_object() &&
                                (open_.back().pendingKey == "config" || open_.back().pendingKey == "messages");
        std::string field;
        Json* placed = place(std::move(container), &field);
        if (static_cast<int>(open_.size()) >= kMaxManifestDepth) {
            problem_ = {field, "nested deeper than " + std::to_string(kMaxManifestDepth) + " levels (at " +
                                   position_.text() + ")"};
            return false;
        }
        open_.push_back({placed, std::move(field), keysAreIds, {}, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    const TextPosition& position_;
    JsonProblem& problem_;
    // Pointers stay valid: only the innermost container grows while it is open.
    std::vector<Container> open_;
};

}  // namespace

bool parseManifestJson(std::istream& in, Json& root, JsonProblem& problem) {
    TextPosition position;
    DocumentBuilder builder(root, position, problem);
    const CountingIterator begin(std::istreambuf_iterator<char>(in), &position);
    const CountingIterator end(std::istreambuf_iterator<char>(), &position);
    return Json::sax_parse(begin, end, &builder);
}

}  // namespace kvnpack::detail
