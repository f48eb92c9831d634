#include "core/service_config.h"

#include <cwchar>

namespace kvn {

// "a,,b" becomes a, NUL, b, NUL, NUL: 5 units. The NULs are part of the string, so its size must
// be used; a search for the first NUL would stop after "a".
std::optional<std::wstring> dependencyList(const wchar_t* dependencies) {
    std::wstring list;
    if (dependencies) {
        std::wstring_view rest(dependencies);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(L',');
            const std::wstring_view piece = rest.substr(0, comma);
            if (!piece.empty()) {
                list.append(piece);
                list.push_back(L'\0');
            }
            if (comma == std::wstring_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // Reached for null, "" and ",": with the next line this makes the two terminators of an empty
    // list.
    if (list.empty()) list.push_back(L'\0');
    list.push_back(L'\0');
    if (list.size() > kDependencyListCapacity) return std::nullopt;
    return list;
}

const wchar_t* serviceAccountName(const wchar_t* account) {
    if (!account) return nullptr;
    // Compared exactly, including case. The result is either a literal or the caller's own
    // pointer, so nothing has to be freed.
    if (std::wcscmp(account, L"NT AUTHORITY\\System") == 0 || std::wcscmp(account, L"NT AUTHORITY\\LocalSystem") == 0)
        return L"LocalSystem";
    return account;
}

std::optional<FailureActions> restartFailureActions(bool restart, std::int32_t delayMilliseconds,
                                                    std::int32_t count) {
    if (count < 0 || count > kMaxRestartCount) return std::nullopt;
    const auto delay = static_cast<std::uint32_t>(delayMilliseconds);
    FailureActions result;
    if (count != 0 && restart) {
        // A count of 3 gives three restarts and a final no-action, so actionCount is 4.
        result.actions.assign(static_cast<std::size_t>(count), FailureAction{FailureActionType::restart, delay});
        result.actions.push_back(FailureAction{FailureActionType::none, delay});
        result.actionCount = result.actions.size();
    } else {
        // The array has an entry even when actionCount is 0. Windows clears stored failure actions
        // for a zero count with a non-null array, but leaves them unchanged for a null one.
        result.actions.push_back(FailureAction{FailureActionType::restart, delay});
        result.actionCount = restart ? 1 : 0;
    }
    return result;
}

namespace {

// The caller must ensure that four characters follow from position; programLength does so in its
// loop condition.
bool isExeSuffixAt(std::wstring_view text, std::size_t position) {
    static constexpr wchar_t kSuffix[] = L".exe";
    for (std::size_t index = 0; index < 4; ++index) {
        wchar_t c = text[position + index];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kSuffix[index]) return false;
    }
    return true;
}

// The length of the program part ending in the first ".exe" that a blank or
// the end follows; none when there is no such ".exe".
std::optional<std::size_t> programLength(std::wstring_view path) {
    // Adding 4 on the left avoids the wrap that path.size() - 4 would have for shorter paths.
    for (std::size_t position = 0; position + 4 <= path.size(); ++position) {
        if (!isExeSuffixAt(path, position)) continue;
        const std::size_t end = position + 4;
        // In "C:\my.exes\run me.exe -x" the first ".exe" is followed by "s" and passed over; the
        // program ends after "me.exe".
        if (end == path.size() || path[end] == L' ') return end;
    }
    return std::nullopt;
}

}  // namespace

std::wstring quotedBinaryPath(std::wstring_view path,
                              const std::function<bool(const std::wstring&)>& fileExists) {
    const std::wstring text(path);
    if (text.empty() || text[0] == L'"' || text.find(L' ') == std::wstring::npos) return text;
    // Asked first, because a file name may itself contain ".exe " and would otherwise be split
    // there.
    if (fileExists(text)) return L"\"" + text + L"\"";
    const std::optional<std::size_t> length = programLength(path);
    if (!length) return text;
    const std::wstring program = text.substr(0, *length);
    // "C:\svc\run.exe -k net" has blanks only in its arguments and stays as it is, while in "C:\My
    // App\run.exe -k" the part up to ".exe" is quoted.
    if (program.find(L' ') == std::wstring::npos) return text;
    return L"\"" + program + L"\"" + text.substr(*length);
}

}  // namespace kvn
