#include "core/command_line.h"

namespace {

constexpr wchar_t kBlank = L' ';

}  // namespace

void splitCommandLine(const std::wstring& text, std::vector<std::wstring>& list) {
    size_t position = 0;
    while (position < text.size()) {
        if (text[position] == kBlank) {
            ++position;
            continue;
        }
        size_t blank = text.find(kBlank, position);
        size_t quote = text.find_first_of(L"\"'", position);
        if (quote == std::wstring::npos && blank == std::wstring::npos) {
            list.push_back(text.substr(position));
            return;
        }
        // npos is the largest size_t, so this also holds when no quote follows, and fails when
        // only a quote was found.
        if (blank < quote) {
            list.push_back(text.substr(position, blank - position));
            position = blank + 1;
            continue;
        }
        size_t closing = text.find(text[quote], quote + 1);
        size_t end = closing == std::wstring::npos ? text.size() : closing;
        // The closing quote ends the argument: a"b c"d gives "ab c" and then "d".
        list.push_back(text.substr(position, quote - position) + text.substr(quote + 1, end - quote - 1));
        position = closing == std::wstring::npos ? text.size() : closing + 1;
        if (position < text.size() && text[position] == kBlank) ++position;
    }
}
