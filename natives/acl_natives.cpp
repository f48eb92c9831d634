// ACLHandling: one inheritable access-control entry added to the DACL of a
// file or registry key.
#include <windows.h>

#include <aclapi.h>

#include <cstdio>

#include "core/access_entry.h"
#include "natives/account_support.h"
#include "natives/jni_support.h"
#include "platform/system_calls.h"

namespace {

using natives::LocalBlock;

// Reads the object's DACL, merges one grant for trustee into it and writes the result back. The
// object stays unchanged until the last call, and the first step that fails supplies the returned
// status.
DWORD applyAccessEntry(const wchar_t* path, SE_OBJECT_TYPE type, PSID trustee, DWORD mask) {
    if (!path) return ERROR_INVALID_PARAMETER;
    auto& advapi = sys::advapi32();
    if (!advapi.GetNamedSecurityInfoW || !advapi.SetEntriesInAclW || !advapi.SetNamedSecurityInfoW) {
        return ERROR_PROC_NOT_FOUND;
    }
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = sys::GetNamedSecurityInfoW(path, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                                              nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        std::printf("GetNamedSecurityInfo Error %u %ls\n", static_cast<unsigned>(status), path);
        return status;
    }
    // current points into this descriptor, so it is not freed separately, and the descriptor has
    // to live until SetEntriesInAclW has read the list.
    LocalBlock ownedDescriptor(descriptor);

    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = mask;
    // GRANT_ACCESS adds the mask to what the trustee is already allowed; SET_ACCESS would replace
    // it.
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID the name field carries the SID pointer itself, hence the cast.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(trustee);
    PACL updated = nullptr;
    status = sys::SetEntriesInAclW(1, &entry, current, &updated);
    if (status != ERROR_SUCCESS) {
        std::printf("SetEntriesInAcl Error %u\n", static_cast<unsigned>(status));
        return status;
    }
    LocalBlock ownedAcl(updated);
    // Only the DACL flag is passed, so the null owner, group and SACL arguments leave those parts
    // of the object as they are.
    status = sys::SetNamedSecurityInfoW(const_cast<wchar_t*>(path), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        updated, nullptr);
    if (status != ERROR_SUCCESS) std::printf("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(status));
    return status;
}

// Builds a SID from one authority byte and at most eight sub-authorities, the limit of
// AllocateAndInitializeSid. The authority is a six-byte big-endian number, so the byte goes last:
// authority 5 with sub-authorities 32 and 544 gives S-1-5-32-544.
natives::AllocatedSid wellKnownSid(const kvn::WellKnownSid& parts) {
    if (!sys::advapi32().AllocateAndInitializeSid) return natives::AllocatedSid();
    SID_IDENTIFIER_AUTHORITY authority{{0, 0, 0, 0, 0, parts.authority}};
    DWORD sub[8] = {};
    for (size_t index = 0; index < parts.subAuthorities.size() && index < 8; ++index) {
        sub[index] = parts.subAuthorities[index];
    }
    PSID sid = nullptr;
    if (!sys::AllocateAndInitializeSid(&authority, static_cast<BYTE>(parts.subAuthorities.size()), sub[0], sub[1],
                                       sub[2], sub[3], sub[4], sub[5], sub[6], sub[7], &sid)) {
        return natives::AllocatedSid();
    }
    return natives::AllocatedSid(sid);
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ACLHandling_addACE(
    JNIEnv* env, jclass, jstring path, jboolean isRegistryKey, jboolean read, jboolean write, jboolean execute,
    jboolean all, jint kind, jstring account) {
    using natives::isTrue;
    const natives::WideCopy pathText = natives::javaStringToWide(env, path);
    const natives::WideCopy accountText = natives::javaStringToWide(env, account);
    if (!natives::allWhole(pathText, accountText)) return JNI_FALSE;
    const DWORD mask = kvn::genericAccessMask({isTrue(read), isTrue(write), isTrue(execute), isTrue(all)});
    natives::LocalSid accountSid;
    natives::AllocatedSid builtSid;
    PSID trustee = nullptr;
    if (const auto parts = kvn::trusteeSid(kind)) {
        builtSid = wellKnownSid(*parts);
        trustee = builtSid.get();
    } else if (GetModuleHandleW(L"advapi32.dll")) {
        accountSid = natives::sidFromAccount(accountText.get());
        trustee = accountSid.get();
    }
    if (!trustee) return JNI_FALSE;
    const SE_OBJECT_TYPE type = isTrue(isRegistryKey) ? SE_REGISTRY_KEY : SE_FILE_OBJECT;
    return natives::toJavaBoolean(applyAccessEntry(pathText.get(), type, trustee, mask) == ERROR_SUCCESS);
}
