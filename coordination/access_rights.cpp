#include "coordination/access_rights.h"

#include <windows.h>
#include <aclapi.h>

#include "platform/checked_removal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

constexpr const wchar_t* kInstallerServiceSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The accounts whose changes an elevated deletion may follow: anything
// another account could swap in would be deleted with the elevated rights.
bool isAdministrativeAccount(PSID sid) {
    // "OWNER RIGHTS" stands for the owner, which is checked on its own.
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        return true;
    }
    PSID installer = nullptr;
    if (!sys::ConvertStringSidToSidW(kInstallerServiceSid, &installer)) return false;
    const bool same = sys::EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    return same;
}

// True when only administrative accounts may open the entry and replace it by
// what they choose.
bool onlyAdministratorsMayReplace(HANDLE handle, bool folder, const std::wstring& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sys::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        logError(L"the access rights of %s cannot be read", name.c_str());
        return false;
    }
    const bool kept = onlyAdministratorsCanReplace(descriptor, folder);
    LocalFree(descriptor);
    return kept;
}

}  // namespace

bool onlyAdministratorsCanReplace(void* descriptor, bool folder) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !isAdministrativeAccount(owner)) {
        return false;
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // Without a list of rights everybody may do everything.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
    // Renaming, deleting or re-permissioning the entry; in a folder, deleting what it holds.
    const DWORD replacing = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | (folder ? FILE_DELETE_CHILD : 0);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return false;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        // Denials only take rights away.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE) {
            continue;
        }
        // Conditional and object grants are not read: not trusted either.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & replacing) && !isAdministrativeAccount(const_cast<DWORD*>(&ace->SidStart))) return false;
    }
    return true;
}

bool isLocalDrivePath(const std::wstring& path) { return path.size() > 3 && path[1] == L':' && path[2] == L'\\'; }

std::wstring firstEntryOthersCanChange(const std::wstring& path) {
    if (!isLocalDrivePath(path)) return path;
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const bool folder = end != std::wstring::npos;
        const std::wstring part = folder ? path.substr(0, end) : path;
        UniqueHandle entry = openEntryItself(part, READ_CONTROL | FILE_READ_ATTRIBUTES);
        const DWORD attributes = entry ? attributesOf(entry.get()) : INVALID_FILE_ATTRIBUTES;
        const bool directory =
            folder || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        if (!entry || !onlyAdministratorsMayReplace(entry.get(), directory, part)) return part;
        if (!folder) return {};
    }
}

bool runsElevated() {
    HANDLE token = nullptr;
    if (!sys::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    UniqueHandle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!sys::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return true;
    return elevation.TokenIsElevated != 0;
}
