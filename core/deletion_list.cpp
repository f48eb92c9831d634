#include "core/deletion_list.h"


namespace kvn {

namespace {

constexpr std::wstring_view kEndOfSection = L"EOSMARKER";
constexpr int kSemaphoreSection = 0;
constexpr int kModeSection = 1;
constexpr int kFileSection = 2;

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One list entry; an entry once done is skipped by every later pass.
struct Entry {
    std::wstring text;
    bool done = false;
    bool listed = false;          // a file or directory entry, not a section line
    bool scheduleTried = false;   // an extraction entry is handed to the next reboot once
    bool scheduled = false;       // waiting for the next reboot
};

// The message lines from index onwards up to the next end marker, joined
// with "\n"; index ends behind the marker (or at the end of the list).
std::wstring takeMessage(const std::vector<Entry>& entries, size_t& index) {
    std::wstring message;
    bool first = true;
    for (; index < entries.size(); ++index) {
        if (entries[index].done) continue;
        // Only the beginning is compared, so a marker line with further text behind it also ends
        // the message. Empty lines before it belong to the message and do not switch sections.
        if (startsWith(entries[index].text, kEndOfSection)) {
            ++index;
            break;
        }
        if (!first) message += L'\n';
        message += entries[index].text;
        first = false;
    }
    return message;
}

class Pass {
public:
    Pass(int number, DeletionActions& actions, DeletionOutcome& outcome)
        : number_(number), actions_(actions), outcome_(outcome) {}

    // True when an entry resisted and still exists.
    bool walk(std::vector<Entry>& entries) {
        // Each pass starts again at the semaphore. Its line and the mode line are never marked
        // done, so the wait and the mode reading are repeated in every pass.
        int section = kSemaphoreSection;
        size_t i = 0;
        while (i < entries.size()) {
            Entry& entry = entries[i];
            if (entry.done) {
                ++i;
                continue;
            }
            // An empty first line means there is no semaphore to wait for. After the files, an
            // empty line starts the directories, and further empty lines change nothing more.
            if (entry.text.empty()) {
                ++section;
                ++i;
            } else if (section == kSemaphoreSection) {
                actions_.waitForSemaphoreRelease(entry.text);
                // The semaphore takes exactly one line, and the mode follows without an empty line
                // between them.
                section = kModeSection;
                ++i;
            } else if (section == kModeSection) {
                readModeAndMessages(entries, i);
                section = kFileSection;
            } else {
                removeEntry(entry, section == kFileSection ? EntryKind::file : EntryKind::directory);
                ++i;
            }
        }
        return retry_;
    }

private:
    bool lastPass() const { return number_ == kDeletionPasses - 1; }

    void readModeAndMessages(const std::vector<Entry>& entries, size_t& i) {
        const std::wstring& mode = entries[i].text;
        // force_reboot implies reboot; any other unknown mode clears both.
        outcome_.force = mode == L"force_reboot";
        outcome_.reboot = outcome_.force || mode == L"reboot_deletion";
        ++i;
        // Both messages are taken in every pass, even though only the first pass keeps them,
        // because this moves i on to the file entries.
        std::wstring question = takeMessage(entries, i);
        std::wstring warning = takeMessage(entries, i);
        if (number_ == 0) {
            outcome_.question = std::move(question);
            outcome_.warning = std::move(warning);
        }
    }

    void removeEntry(Entry& entry, EntryKind kind) {
        entry.listed = true;
        if (entry.text.size() > kDeletionLineCapacity) {
            actions_.skipOverlongEntry(entry.text);
            entry.done = true;
            return;
        }
        const RemoveOutcome result = actions_.remove(entry.text, kind);
        if (result != RemoveOutcome::stillThere) {
            if (entry.scheduled && result == RemoveOutcome::done) {
                actions_.unscheduleAtReboot(entry.text);
                entry.scheduled = false;
            }
            entry.done = true;
            return;
        }
        if (isExtractionEntry(entry.text)) {
            // Once is enough: a second request would only repeat the first at the reboot.
            if (kind == EntryKind::file && !entry.scheduleTried) {
                entry.scheduleTried = true;
                entry.scheduled = actions_.scheduleAtReboot(entry.text);
            }
            return;
        }
        retry_ = true;
        if (lastPass() && outcome_.reboot && kind == EntryKind::file && actions_.scheduleAtReboot(entry.text)) {
            entry.scheduled = true;
            outcome_.rebootNeeded = true;
        }
    }

    int number_;
    DeletionActions& actions_;
    DeletionOutcome& outcome_;
    bool retry_ = false;
};

}  // namespace

std::vector<std::wstring> parseDeletionList(std::string_view bytes) {
    std::vector<std::wstring> lines;
    std::wstring line;
    // Tells a line still being read from one just ended, so "a\n" gives one line, not a second
    // empty one. Empty lines inside the list survive, since they separate the sections.
    bool open = false;
    // Takes two bytes per unit, low byte first; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
        open = true;
        if (unit == L'\n') {
            while (!line.empty() && line.back() == L'\r') line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
            open = false;
        } else {
            line += unit;
        }
    }
    if (open) {
        while (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

bool isExtractionEntry(const std::wstring& path) {
    return path.find(L"ovx") != std::wstring::npos && path.find(L".tmp_dir") != std::wstring::npos;
}

DeletionOutcome runDeletionPasses(std::vector<std::wstring> lines, DeletionActions& actions) {
    std::vector<Entry> entries;
    entries.reserve(lines.size());
    for (std::wstring& line : lines) entries.push_back({std::move(line)});
    DeletionOutcome outcome;
    for (int pass = 0; pass < kDeletionPasses; ++pass) {
        outcome.passes = pass + 1;
        if (!Pass(pass, actions, outcome).walk(entries)) break;
        if (pass < kDeletionPasses - 1) actions.pause();
    }
    for (const Entry& entry : entries) {
        if (entry.listed && !entry.done) actions.reportLeftOver(entry.text, entry.scheduled);
    }
    return outcome;
}

}  // namespace kvn
