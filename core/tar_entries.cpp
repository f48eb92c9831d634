#include "core/tar_entries.h"

#include <utility>

#include "core/narrow_text.h"

namespace kvn::tar {

EntryKind entryKind(char type) {
    switch (type) {
    case kRegularFile: return EntryKind::regularFile;
    case kDirectory: return EntryKind::directory;
    case kLongName: return EntryKind::longName;
    case kPaxHeader: return EntryKind::paxHeader;
    case kLongLinkName:
    case kPaxGlobalHeader: return EntryKind::describesOthers;
    default: return EntryKind::skipped;
    }
}

bool nameDataFits(EntryKind kind, int32_t size) {
    if (kind == EntryKind::longName) return longNameFits(size);
    return size >= 0 && size <= kPaxHeaderCapacity;
}

std::optional<std::vector<PaxRecord>> parsePaxRecords(std::string_view data) {
    std::vector<PaxRecord> records;
    while (!data.empty()) {
        size_t digits = 0;
        size_t length = 0;
        while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') {
            length = length * 10 + static_cast<size_t>(data[digits] - '0');
            if (length > data.size()) return std::nullopt;
            ++digits;
        }
        if (digits == 0 || digits >= length || data[digits] != ' ' || data[length - 1] != '\n') {
            return std::nullopt;
        }
        const std::string_view record = data.substr(digits + 1, length - digits - 2);
        const size_t equals = record.find('=');
        if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
        records.push_back({std::string(record.substr(0, equals)), std::string(record.substr(equals + 1))});
        data.remove_prefix(length);
    }
    return records;
}

const char* describe(PaxProblem problem) {
    switch (problem) {
    case PaxProblem::none: return "valid";
    case PaxProblem::malformed: return "malformed records";
    case PaxProblem::pathTooLong: return "path does not fit";
    }
    return "unknown";
}

void EntryNames::takeLongName(std::string_view data) { longName_ = longNameFrom(data); }

PaxProblem EntryNames::takePaxHeader(std::string_view data) {
    const std::optional<std::vector<PaxRecord>> records = parsePaxRecords(data);
    if (!records) return PaxProblem::malformed;
    for (const PaxRecord& record : *records) {
        if (record.keyword != "path") continue;
        if (record.value.size() >= kTextCapacity) return PaxProblem::pathTooLong;
        if (record.value.empty()) paxPath_.reset();
        else paxPath_ = record.value;
    }
    return PaxProblem::none;
}

std::string EntryNames::nameOf(std::string_view header) {
    std::optional<std::string> longName = std::exchange(longName_, std::nullopt);
    std::optional<std::string> paxPath = std::exchange(paxPath_, std::nullopt);
    if (paxPath) return std::move(*paxPath);
    if (longName) return std::move(*longName);
    return headerName(header);
}

Treatment treatmentOf(EntryKind kind, std::string_view name) {
    switch (kind) {
    case EntryKind::regularFile:
    case EntryKind::directory:
        if (checkEntryName(name) != NameProblem::none) return Treatment::refused;
        return kind == EntryKind::regularFile ? Treatment::extracted : Treatment::folderMade;
    case EntryKind::longName:
    case EntryKind::paxHeader: return Treatment::namesNext;
    case EntryKind::describesOthers:
    case EntryKind::skipped: return Treatment::skipped;
    }
    return Treatment::skipped;
}

ResolvedName resolvedName(std::wstring_view foldedName) {
    ResolvedName resolved;
    size_t start = 0;
    while (start <= foldedName.size()) {
        size_t end = foldedName.find_first_of(L"/\\", start);
        if (end == std::wstring_view::npos) end = foldedName.size();
        std::wstring_view component = foldedName.substr(start, end - start);
        start = end + 1;
        while (!component.empty() && (component.back() == L'.' || component.back() == L' ')) component.remove_suffix(1);
        if (component.empty()) continue;
        if (component.size() <= 12 && component.find(L'~') != std::wstring_view::npos) resolved.mayBeShortName = true;
        if (resolved.components++ > 0) resolved.path += L'\\';
        resolved.path += component;
    }
    return resolved;
}

}  // namespace kvn::tar
