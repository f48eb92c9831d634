#include "natives/account_support.h"

#include <sddl.h>

#include "platform/system_calls.h"

namespace natives {

bool loadUserFunctions() {
    auto& advapi = sys::advapi32();
    return advapi.AllocateAndInitializeSid && advapi.EqualSid && advapi.GetTokenInformation && advapi.OpenThreadToken;
}

UniqueHandle openCallerToken() {
    HANDLE token = nullptr;
    if (sys::OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return UniqueHandle(token);
    if (sys::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return UniqueHandle(token);
    return UniqueHandle();
}

std::optional<std::vector<BYTE>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    // The sizing call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER; any
    // other outcome gives no usable size.
    if (sys::GetTokenInformation(token, kind, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> buffer(size);
    if (!sys::GetTokenInformation(token, kind, buffer.data(), size, &size)) return std::nullopt;
    return buffer;
}

std::optional<std::wstring> sidText(PSID sid) {
    if (!sys::advapi32().ConvertSidToStringSidW) return std::nullopt;
    wchar_t* text = nullptr;
    if (!sys::ConvertSidToStringSidW(sid, &text)) return std::nullopt;
    // The system allocated the text with LocalAlloc, so it is copied before it is freed.
    std::wstring copy(text);
    LocalFree(text);
    return copy;
}

std::optional<std::wstring> tokenUserSidText(HANDLE token) {
    const auto user = tokenInformation(token, TokenUser);
    if (!user) return std::nullopt;
    return sidText(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid);
}

LocalSid sidFromText(const wchar_t* text) {
    PSID sid = nullptr;
    if (!text || !sys::advapi32().ConvertStringSidToSidW) return LocalSid();
    if (!sys::ConvertStringSidToSidW(text, &sid)) return LocalSid();
    return LocalSid(sid);
}

LocalSid sidFromAccount(const wchar_t* account) {
    if (!account || !sys::advapi32().ConvertStringSidToSidW) return LocalSid();
    // Text that parses as a SID wins over an account of the same name.
    if (LocalSid sid = sidFromText(account)) return sid;
    if (!sys::advapi32().LookupAccountNameW) return LocalSid();
    // The constant counts bytes for the SID but characters for the domain, which the look-up fills
    // in and this function discards.
    LocalSid sid(LocalAlloc(LPTR, kAccountBufferLength));
    if (!sid) return LocalSid();
    std::vector<wchar_t> domain(kAccountBufferLength);
    DWORD sidSize = kAccountBufferLength;
    DWORD domainLength = kAccountBufferLength;
    SID_NAME_USE use;
    if (!sys::LookupAccountNameW(nullptr, account, sid.get(), &sidSize, domain.data(), &domainLength, &use)) {
        return LocalSid();
    }
    return sid;
}

}  // namespace natives
