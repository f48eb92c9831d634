#include "core/account_texts.h"

namespace kvn {

namespace {

// The cast keeps the bits and changes the sign: 0x80070005 becomes "-2147024891".
std::wstring signedNumber(uint32_t code) { return std::to_wstring(static_cast<int32_t>(code)); }

}  // namespace

std::optional<std::wstring> serviceAccountName(std::wstring_view sid) {
    if (sid == L"S-1-5-18") return std::wstring(L"NT AUTHORITY\\System");
    if (sid == L"S-1-5-19") return std::wstring(L"NT AUTHORITY\\LocalService");
    if (sid == L"S-1-5-20") return std::wstring(L"NT AUTHORITY\\NetworkService");
    return std::nullopt;
}

bool isBuiltinGroupSid(std::wstring_view sid) { return sid.substr(0, 9) == L"S-1-5-32-"; }

std::wstring accountDisplayName(std::wstring_view sid, std::wstring_view domain, std::wstring_view name,
                                AccountNameForm form) {
    if (form == AccountNameForm::nameOnly) return std::wstring(name);
    // The built-in test comes first, so a domain passed for such a SID is ignored.
    std::wstring text = isBuiltinGroupSid(sid) || domain.empty() ? std::wstring(L".") : std::wstring(domain);
    text += L'\\';
    text += name;
    return text;
}

std::wstring errorReport(std::wstring_view text, uint32_t code) {
    std::wstring report = L" ";
    report += text;
    // No separator is added here, so a non-empty text has to bring its own trailing blank.
    report += signedNumber(code);
    return report;
}

// createUser with status 87 and index 3 gives "2 87 3".
std::wstring addUserFailure(AddUserStage stage, uint32_t status, std::optional<uint32_t> parameterIndex) {
    std::wstring text = std::to_wstring(static_cast<int>(stage)) + L" " + signedNumber(status);
    if (parameterIndex) text += L" " + signedNumber(*parameterIndex);
    return text;
}

std::wstring addUserSidFailure() { return std::to_wstring(static_cast<int>(AddUserStage::sidToText)); }

std::wstring addUserSuccess(std::wstring_view userSid, std::optional<std::wstring> groupSid, bool groupCreated) {
    std::wstring text(userSid);
    if (groupSid) text += L" " + *groupSid + (groupCreated ? L" true" : L" false");
    return text;
}

}  // namespace kvn
