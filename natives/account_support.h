// What the user and access-control natives share: the caller's token, SIDs
// read from text or from an account name, and SIDs written as text.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace natives {

struct LocalMemoryTraits {
    using Handle = void*;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { LocalFree(h); }
};
// A block that LocalAlloc or a system call made for its caller to free.
using LocalBlock = UniqueResource<LocalMemoryTraits>;
using LocalSid = LocalBlock;

struct AllocatedSidTraits {
    using Handle = void*;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { FreeSid(h); }
};
// A SID that AllocateAndInitializeSid made.
using AllocatedSid = UniqueResource<AllocatedSidTraits>;

// The five token and SID functions; false when one of them is missing.
bool loadUserFunctions();

// The calling thread's token when it impersonates, else the process's.
UniqueHandle openCallerToken();

// One token information class in a buffer of the size the token asks for.
std::optional<std::vector<BYTE>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind);

// The SID's standard text form (S-1-...); none when it cannot be written.
std::optional<std::wstring> sidText(PSID sid);

// The token's user as a SID's text form; none when the token or the
// functions cannot say.
std::optional<std::wstring> tokenUserSidText(HANDLE token);

// A SID string's SID.
LocalSid sidFromText(const wchar_t* text);

// The account as a SID string or, when it is none, as an account name on
// this machine; null when it is neither (or the functions are missing).
LocalSid sidFromAccount(const wchar_t* account);

// Characters of the name and domain buffers of the account look-ups.
constexpr DWORD kAccountBufferLength = 8192;

}  // namespace natives
