#include "core/tar_header.h"

#include <algorithm>
#include <limits>

#include "core/device_names.h"
#include "core/narrow_text.h"

namespace kvn::tar {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A field of the block up to its first NUL; empty where the block is shorter.
std::string_view textField(std::string_view block, size_t offset, size_t width) {
    if (block.size() <= offset) return {};
    const std::string_view field = block.substr(offset, width);
    return field.substr(0, field.find('\0'));
}

// Win32 strips trailing dots and blanks from a component, so "..." and ".. "
// would climb as ".." does; "." stays where it is.
bool climbsLikeParent(std::string_view component) {
    if (component.empty() || component == ".") return false;
    return std::all_of(component.begin(), component.end(), [](char c) { return c == '.' || c == ' '; });
}

}  // namespace

bool hasUstarMagic(std::string_view block) {
    return block.size() >= kMagicOffset + 5 && block.substr(kMagicOffset, 5) == "ustar";
}

std::optional<int32_t> parseSize(std::string_view field) {
    // 64 bits leave room for one more digit: value is at most 2^31 - 1 before a step, so the limit
    // can be tested after the multiplication.
    int64_t value = 0;
    bool taken = false;
    for (char c : field.substr(0, kSizeFieldWidth)) {
        if (c == '\0') break;
        if (c == ' ') {
            if (taken) break;
            continue;
        }
        // A leading zero does not set taken, so a field of only blanks and zeros gives 0.
        if (c == '0' && !taken) continue;
        if (c < '0' || c > '7') return std::nullopt;
        taken = true;
        value = value * 8 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<int32_t> entrySize(std::string_view block) {
    if (block.size() < kSizeFieldOffset + kSizeFieldWidth) return std::nullopt;
    return parseSize(block.substr(kSizeFieldOffset, kSizeFieldWidth));
}

char entryType(std::string_view block) { return block.size() > kTypeOffset ? block[kTypeOffset] : '\0'; }

std::string headerName(std::string_view block) {
    std::string name(textField(block, 0, kNameFieldSize));
    const bool posixUstar = hasUstarMagic(block) && block.size() > kMagicOffset + 5 && block[kMagicOffset + 5] == '\0';
    const std::string_view prefix = posixUstar ? textField(block, kPrefixOffset, kPrefixFieldSize) : std::string_view();
    if (!prefix.empty()) name = std::string(prefix) + '/' + name;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

uint32_t paddingOf(int32_t size) {
    const uint32_t rest = static_cast<uint32_t>(size) % kBlockSize;
    // A size of 1000 leaves a rest of 488 and needs 24 bytes; 1024 leaves no rest and needs none.
    return rest == 0 ? 0 : static_cast<uint32_t>(kBlockSize) - rest;
}

bool longNameFits(int32_t size) { return size >= 0 && static_cast<size_t>(size) < kTextCapacity; }

std::string longNameFrom(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

NameProblem checkEntryName(std::string_view name) {
    if (name.empty()) return NameProblem::empty;
    // front() needs a non-empty name, so the test for an empty one has to come first.
    if (isSeparator(name.front())) return NameProblem::absolute;
    if (name.find(':') != std::string_view::npos) return NameProblem::driveOrColon;
    size_t start = 0;
    // start may equal the size: behind a trailing separator an empty component is looked at, which
    // passes, and start then moves past the end.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view component = name.substr(start, end - start);
        if (climbsLikeParent(component)) return NameProblem::parentComponent;
        if (namesDevice(component)) return NameProblem::deviceName;
        start = end + 1;
    }
    return NameProblem::none;
}

const char* describe(NameProblem problem) {
    switch (problem) {
    case NameProblem::none: return "safe";
    case NameProblem::empty: return "empty name";
    case NameProblem::absolute: return "absolute path";
    case NameProblem::driveOrColon: return "drive letter or colon";
    case NameProblem::parentComponent: return "parent directory component";
    case NameProblem::deviceName: return "device name";
    }
    return "unknown";
}

int archiveProgress(int64_t offset, int32_t total) {
    if (total <= 0 || offset <= 0) return 100;
    const float share = static_cast<float>(offset) / static_cast<float>(total) * 100.0f;
    // Tested before the cast, so a share too large for an int is never converted. An offset of 50
    // out of 200 gives 125, one of 300 gives 200.
    if (!(share < 100.0f)) return 200;
    return 100 + static_cast<int>(share);
}

}  // namespace kvn::tar
