// Win32UserInfo: the caller's SID, group membership and elevation, starting
// a program elevated, local users and groups, account names and profile
// directories of SIDs, and account rights of the local security policy.
#include <windows.h>

#include <lm.h>
#include <ntsecapi.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/account_texts.h"
#include "natives/account_support.h"
#include "natives/jni_support.h"
#include "natives/shell_entry_points.h"
#include "platform/system_calls.h"

using natives::isTrue;
using natives::javaSecretToWide;
using natives::javaStringToWide;
using natives::newJavaString;
using natives::toJavaBoolean;

namespace {

constexpr DWORD kMemberAlreadyInGroup = 1378;  // ERROR_MEMBER_IN_ALIAS
constexpr DWORD kGroupExists = 1379;           // ERROR_ALIAS_EXISTS
constexpr DWORD kNetGroupExists = 2223;        // NERR_GroupExists

// Hands an empty text to Java as null rather than as an empty string.
jstring textOrNull(JNIEnv* env, const std::wstring& text) {
    return text.empty() ? nullptr : newJavaString(env, text);
}

// Builds the SID of a built-in group from its last number, for example 544 gives S-1-5-32-544, the
// administrators, and searches the caller's token for it. A step that fails on the way counts as
// no membership.
bool callerHoldsEnabledGroup(DWORD relativeId) {
    if (!natives::loadUserFunctions()) return false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID built = nullptr;
    if (!sys::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, relativeId, 0, 0, 0, 0, 0, 0,
                                       &built)) {
        return false;
    }
    // Takes over the SID straight after it was built, so that the early returns below do not have
    // to free it.
    natives::AllocatedSid group(built);
    UniqueHandle token = natives::openCallerToken();
    if (!token) return false;
    auto groups = natives::tokenInformation(token.get(), TokenGroups);
    if (!groups) return false;
    // The list points into the buffer held by groups, which therefore has to outlive the loop.
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups->data());
    for (DWORD index = 0; index < list->GroupCount; ++index) {
        const SID_AND_ATTRIBUTES& entry = list->Groups[index];
        // Only the first entry with this SID decides, through its attributes.
        if (!sys::EqualSid(entry.Sid, group.get())) continue;
        // A deny-only group (administrators in a filtered token) grants nothing.
        return (entry.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED;
    }
    return false;
}

struct LookedUpAccount {
    std::wstring name;
    std::wstring domain;
};

// The account of a SID; error holds the look-up's last error when there is none.
std::optional<LookedUpAccount> lookUpAccount(PSID sid, DWORD& error) {
    // The buffers have a fixed size and are not enlarged: a name or domain that does not fit makes
    // the look-up fail and its error goes to the caller. The lengths count characters and are
    // overwritten by the call.
    std::vector<wchar_t> name(natives::kAccountBufferLength);
    std::vector<wchar_t> domain(natives::kAccountBufferLength);
    DWORD nameLength = natives::kAccountBufferLength;
    DWORD domainLength = natives::kAccountBufferLength;
    SID_NAME_USE use;
    if (!sys::advapi32().LookupAccountSidW ||
        !sys::LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
        error = GetLastError();
        return std::nullopt;
    }
    // Built from the pointers, so each string ends at its terminator instead of taking in the
    // unused rest of the buffer.
    return LookedUpAccount{name.data(), domain.data()};
}

// Describes memory that the network functions allocate and that has to go back through
// NetApiBufferFree. Null counts as no buffer, which fits queries that fail without allocating one.
struct NetBufferTraits {
    using Handle = void*;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { sys::NetApiBufferFree(h); }
};
using NetBuffer = UniqueResource<NetBufferTraits>;

// addUser0 asks this before it changes anything, so that a missing function cannot stop the work
// halfway, for example after the group was created. LookupAccountNameW is not part of the list,
// because groupSidText tests for it and can do without.
bool accountFunctionsPresent() {
    auto& net = sys::netapi32();
    return sys::advapi32().ConvertSidToStringSidW && net.NetLocalGroupAdd && net.NetLocalGroupGetInfo &&
           net.NetApiBufferFree && net.NetUserAdd && net.NetUserGetInfo && net.NetLocalGroupAddMembers;
}

// What prepareGroup does when the group it should create is already there: go on with it or report
// a failure.
enum class ExistingGroup { accept, isError };

// The group step of addUser0: empty when it went well, else the failure text.
std::wstring prepareGroup(const wchar_t* group, const wchar_t* comment, bool create, ExistingGroup existing,
                          bool& created) {
    if (create) {
        // The structure has only non-const members, hence the casts; the call just reads the
        // texts.
        LOCALGROUP_INFO_1 info{const_cast<wchar_t*>(group), const_cast<wchar_t*>(comment)};
        const DWORD status = sys::NetLocalGroupAdd(nullptr, 1, reinterpret_cast<BYTE*>(&info), nullptr);
        if (status == 0) {
            // Set only when this call made the group. An accepted existing group leaves it false,
            // and addUser passes that difference on in its result.
            created = true;
            return {};
        }
        // An existing group can be reported with either of two codes, 1379 or 2223, so both have
        // to be accepted.
        if ((status == kGroupExists || status == kNetGroupExists) && existing == ExistingGroup::accept) return {};
        return kvn::addUserFailure(kvn::AddUserStage::createGroup, status);
    }
    // When the group is not to be created it must exist already. The query serves only for its
    // status; the returned record is not read.
    BYTE* found = nullptr;
    const DWORD status = sys::NetLocalGroupGetInfo(nullptr, group, 1, &found);
    // Takes the buffer before the status is tested, so that it is released on both ways out.
    NetBuffer owned(found);
    if (status != 0) return kvn::addUserFailure(kvn::AddUserStage::findGroup, status);
    return {};
}

// Finds the SID of a group by its name. An empty result is no failure for addUser, which has
// created the user by then and merely reports the group without a SID.
std::optional<std::wstring> groupSidText(const wchar_t* group) {
    std::vector<BYTE> sid(natives::kAccountBufferLength);
    std::vector<wchar_t> domain(natives::kAccountBufferLength);
    // This size counts bytes while the domain length counts characters, although both start from
    // the same constant.
    DWORD sidSize = natives::kAccountBufferLength;
    DWORD domainLength = natives::kAccountBufferLength;
    SID_NAME_USE use;
    if (!sys::advapi32().LookupAccountNameW ||
        !sys::LookupAccountNameW(nullptr, group, sid.data(), &sidSize, domain.data(), &domainLength, &use)) {
        return std::nullopt;
    }
    return natives::sidText(sid.data());
}

// Works in a fixed order: group, user, reading the user back, membership, result text. The first
// failure ends it with a text naming the stage and the status, and what earlier stages created
// stays in place. A null group skips the first and the membership stage.
std::wstring addUser(const wchar_t* name, const wchar_t* password, const wchar_t* comment, const wchar_t* group,
                     const wchar_t* groupComment, bool createGroup, ExistingGroup existing) {
    bool groupCreated = false;
    if (group) {
        std::wstring failure = prepareGroup(group, groupComment, createGroup, existing, groupCreated);
        if (!failure.empty()) return failure;
    }
    USER_INFO_1 user{};
    user.usri1_name = const_cast<wchar_t*>(name);
    user.usri1_password = const_cast<wchar_t*>(password);
    // NetUserAdd accepts only USER_PRIV_USER here and requires UF_SCRIPT in the flags; further
    // rights come from the group membership.
    user.usri1_priv = USER_PRIV_USER;
    user.usri1_comment = const_cast<wchar_t*>(comment);
    user.usri1_flags = UF_SCRIPT;
    // Names the member of the structure that was refused when the status is an invalid parameter,
    // and goes into the failure text for that reason.
    DWORD parameterIndex = 0;
    DWORD status = sys::NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&user), &parameterIndex);
    if (status != 0) return kvn::addUserFailure(kvn::AddUserStage::createUser, status, parameterIndex);

    BYTE* record = nullptr;
    // Level 23 is asked for because its record contains the SID, which the creation itself does
    // not return.
    status = sys::NetUserGetInfo(nullptr, name, 23, &record);
    NetBuffer owned(record);
    if (status != 0) return kvn::addUserFailure(kvn::AddUserStage::readUserBack, status);
    // Points into the record, so owned must keep the buffer until the last use of the SID at the
    // end of the function.
    PSID userSid = reinterpret_cast<USER_INFO_23*>(record)->usri23_user_sid;

    if (group) {
        // Level 0 names the member by SID, so the new account does not have to be looked up by
        // name again.
        LOCALGROUP_MEMBERS_INFO_0 member{userSid};
        status = sys::NetLocalGroupAddMembers(nullptr, group, 0, reinterpret_cast<BYTE*>(&member), 1);
        // A user who is in the group already has what this stage is for, so that status is not a
        // failure.
        if (status != 0 && status != kMemberAlreadyInGroup) {
            return kvn::addUserFailure(kvn::AddUserStage::addToGroup, status);
        }
    }
    const std::optional<std::wstring> userText = natives::sidText(userSid);
    if (!userText) return kvn::addUserSidFailure();
    return kvn::addUserSuccess(*userText, group ? groupSidText(group) : std::nullopt, groupCreated);
}

// Gives the display name, an error report, or an empty text when advapi32.dll or the conversion
// function is absent. The order matters: SIDs with a fixed name are answered first and need
// neither the conversion nor a look-up.
std::wstring accountName(const wchar_t* sidString, kvn::AccountNameForm form) {
    if (!GetModuleHandleW(L"advapi32.dll")) return {};
    if (sidString) {
        if (auto fixed = kvn::serviceAccountName(sidString)) return *fixed;
    }
    if (!sys::advapi32().ConvertStringSidToSidW) return {};
    // A null SID is reported as an invalid parameter without a system call, so the code is
    // supplied by hand.
    if (!sidString) return kvn::errorReport(L"", ERROR_INVALID_PARAMETER);
    natives::LocalSid sid = natives::sidFromText(sidString);
    if (!sid) return kvn::errorReport(L"", GetLastError());
    DWORD error = 0;
    const auto account = lookUpAccount(sid.get(), error);
    if (!account) return kvn::errorReport(L"", error);
    return kvn::accountDisplayName(sidString, account->domain, account->name, form);
}

// Finds the directory by logging on as the account, since GetUserProfileDirectoryW wants a token
// of the user. The one returned text carries either the directory or a message naming the step
// that failed, so callers have to tell the two apart by content.
std::wstring profileDirectory(const wchar_t* sidString, const wchar_t* password) {
    if (!GetModuleHandleW(L"advapi32.dll") || !sys::loadSystemLibrary(L"userenv.dll")) {
        return kvn::errorReport(L"could not load library ", GetLastError());
    }
    // Accounts with a fixed service name end here, before a look-up or a logon is tried for them.
    if (sidString && kvn::serviceAccountName(sidString)) return L" no user account";
    if (!sys::advapi32().ConvertStringSidToSidW || !sys::advapi32().LogonUserW ||
        !sys::userenv().GetUserProfileDirectoryW) {
        return kvn::errorReport(L"could not get functions ", GetLastError());
    }
    if (!sidString) return kvn::errorReport(L"could not convert sid ", ERROR_INVALID_PARAMETER);
    natives::LocalSid sid = natives::sidFromText(sidString);
    if (!sid) return kvn::errorReport(L"could not convert sid ", GetLastError());
    DWORD error = 0;
    auto account = lookUpAccount(sid.get(), error);
    if (!account) return kvn::errorReport(L"could not look up account name ", error);
    // For LogonUserW a dot means the local account database. It replaces the domain when the SID
    // belongs to a built-in group or when the look-up gave no domain at all.
    if (kvn::isBuiltinGroupSid(sidString) || account->domain.empty()) account->domain = L".";

    HANDLE logon = nullptr;
    // A network logon is enough, because the token serves only to ask for the directory and no
    // program is started with it.
    if (!sys::LogonUserW(account->name.c_str(), account->domain.c_str(), password, LOGON32_LOGON_NETWORK,
                         LOGON32_PROVIDER_DEFAULT, &logon)) {
        return kvn::errorReport(L"could not get token ", GetLastError());
    }
    // Owns the logon handle from here on, so it is closed whether or not the directory is found.
    UniqueHandle token(logon);
    // The buffer is not enlarged: a longer path ends in the error report below.
    std::vector<wchar_t> directory(natives::kAccountBufferLength);
    DWORD length = natives::kAccountBufferLength;
    if (!sys::GetUserProfileDirectoryW(token.get(), directory.data(), &length)) {
        return kvn::errorReport(L"could not get user profile dir ", GetLastError());
    }
    return directory.data();
}

// NetUserDel or NetLocalGroupDel: its status, or -1 when it is missing.
template <typename Deletion>
jint deleteAccount(JNIEnv* env, Deletion& deletion, jstring server, jstring name) {
    if (!deletion) return -1;
    const natives::WideCopy serverText = javaStringToWide(env, server);
    const natives::WideCopy nameText = javaStringToWide(env, name);
    if (!natives::allWhole(serverText, nameText)) return natives::kCutStringError;
    return static_cast<jint>(deletion(serverText.get(), nameText.get()));
}

// All four are required even though one change uses either add or remove. With LsaClose among
// them, a policy that was opened can also be closed.
bool lsaFunctionsPresent() {
    auto& advapi = sys::advapi32();
    return advapi.LsaOpenPolicy && advapi.LsaAddAccountRights && advapi.LsaRemoveAccountRights && advapi.LsaClose;
}

enum class RightChange { add, remove };

// Adds one right to an account or removes it, in the local policy. A null right combined with
// remove takes all rights away from the account, because it sets the flag for that in
// LsaRemoveAccountRights.
bool changeAccountRight(const wchar_t* account, const wchar_t* right, RightChange change) {
    if (!lsaFunctionsPresent()) return false;
    natives::LocalSid sid = natives::sidFromAccount(account);
    if (!sid) return false;
    // Gives the LSA string a valid buffer even when right is null. It must live until the LSA call
    // is done, as rightName only points to it.
    const std::wstring rightText = right ? right : L"";
    // LSA strings count bytes in 16 bits: a longer right cannot be named.
    if (rightText.size() * sizeof(wchar_t) + sizeof(wchar_t) > 0xFFFF) return false;
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    // The null name selects the local machine. The right to create accounts is asked for because
    // the policy has no entry yet for an account without rights, and adding the first one creates
    // it.
    if (sys::LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy) != 0) {
        return false;
    }
    LSA_UNICODE_STRING rightName;
    rightName.Buffer = const_cast<wchar_t*>(rightText.c_str());
    // Both lengths count bytes, and only the second includes the terminator: a right of 10
    // characters gives 20 and 22. The longest one that passes the check above has 32766 characters
    // and gives 65532 and 65534, so the casts lose nothing.
    rightName.Length = static_cast<USHORT>(rightText.size() * sizeof(wchar_t));
    rightName.MaximumLength = static_cast<USHORT>(rightName.Length + sizeof(wchar_t));
    const NTSTATUS status = change == RightChange::add
                                ? sys::LsaAddAccountRights(policy, sid.get(), &rightName, 1)
                                : sys::LsaRemoveAccountRights(policy, sid.get(), right == nullptr, &rightName, 1);
    // Closed before the status is judged, so the handle is released after a failed change too.
    sys::LsaClose(policy);
    return status == 0;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_isMemberOfGroup0(
    JNIEnv*, jclass, jint relativeId) {
    // A token that cannot be inspected proves no membership.
    return toJavaBoolean(callerHoldsEnabledGroup(static_cast<DWORD>(relativeId)));
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_executeElevated0(
    JNIEnv* env, jclass, jstring file, jstring parameters, jstring directory, jint showCommand) {
    const natives::WideCopy fileText = javaStringToWide(env, file);
    const natives::WideCopy parameterText = javaStringToWide(env, parameters);
    const natives::WideCopy directoryText = javaStringToWide(env, directory);
    if (!natives::allWhole(fileText, parameterText, directoryText)) return JNI_FALSE;
    static std::once_flag securitySupportLoaded;
    std::call_once(securitySupportLoaded, [] { sys::loadSystemLibrary(L"sspicli.dll"); });
    const INT_PTR result = natives::shellExecute(nullptr, L"runas", fileText.get(), parameterText.get(),
                                                 directoryText.get(), showCommand);
    return toJavaBoolean(result > 32);
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_getElevationType0(JNIEnv*,
                                                                                                        jclass) {
    HANDLE opened = nullptr;
    // 0 means that the type could not be found out. It does not collide with an answer, since the
    // types start at 1: default, full and limited.
    if (!sys::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return 0;
    UniqueHandle token(opened);
    // The type is an enumeration of the size of a DWORD, so it can be written here directly.
    DWORD type = 0;
    DWORD size = 0;
    if (!sys::advapi32().GetTokenInformation ||
        !sys::GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size)) {
        return 0;
    }
    return static_cast<jint>(type);
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_addUser0(
    JNIEnv* env, jclass, jstring name, jstring password, jstring comment, jstring group, jstring groupComment,
    jboolean createGroup, jboolean existingGroupIsError) {
    if (!accountFunctionsPresent()) return nullptr;
    const natives::WideCopy nameText = javaStringToWide(env, name);
    const natives::SecretWideCopy passwordText = javaSecretToWide(env, password);
    const natives::WideCopy commentText = javaStringToWide(env, comment);
    const natives::WideCopy groupText = javaStringToWide(env, group);
    const natives::WideCopy groupCommentText = javaStringToWide(env, groupComment);
    if (!natives::allWhole(nameText, passwordText, commentText, groupText, groupCommentText)) return nullptr;
    const std::wstring result =
        addUser(nameText.get(), passwordText.get(), commentText.get(), groupText.get(), groupCommentText.get(),
                isTrue(createGroup), isTrue(existingGroupIsError) ? ExistingGroup::isError : ExistingGroup::accept);
    return textOrNull(env, result);
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_deleteUser0(JNIEnv* env,
                                                                                                  jclass,
                                                                                                  jstring server,
                                                                                                  jstring name) {
    return deleteAccount(env, sys::netapi32().NetUserDel, server, name);
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_deleteLocalGroup0(
    JNIEnv* env, jclass, jstring server, jstring name) {
    return deleteAccount(env, sys::netapi32().NetLocalGroupDel, server, name);
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_getAccountName0(
    JNIEnv* env, jclass, jstring sid, jboolean nameOnly) {
    const natives::WideCopy sidString = javaStringToWide(env, sid);
    if (!natives::allWhole(sidString)) return newJavaString(env, kvn::errorReport(L"", natives::kCutStringError));
    const auto form = isTrue(nameOnly) ? kvn::AccountNameForm::nameOnly : kvn::AccountNameForm::withDomain;
    return newJavaString(env, accountName(sidString.get(), form));
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_getUserProfileDirectory0(
    JNIEnv* env, jclass, jstring sid, jstring password) {
    const natives::WideCopy sidString = javaStringToWide(env, sid);
    const natives::SecretWideCopy passwordText = javaSecretToWide(env, password);
    if (!natives::allWhole(sidString))
        return newJavaString(env, kvn::errorReport(L"could not convert sid ", natives::kCutStringError));
    if (!natives::allWhole(passwordText))
        return newJavaString(env, kvn::errorReport(L"could not get token ", natives::kCutStringError));
    return newJavaString(env, profileDirectory(sidString.get(), passwordText.get()));
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_getUserSid0(JNIEnv* env,
                                                                                                    jclass) {
    if (!natives::loadUserFunctions() || !sys::advapi32().ConvertSidToStringSidW) return nullptr;
    UniqueHandle token = natives::openCallerToken();
    if (!token) return nullptr;
    const auto text = natives::tokenUserSidText(token.get());
    return text ? newJavaString(env, *text) : nullptr;
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32UserInfo_setLsaAccountRight0(
    JNIEnv* env, jclass, jstring account, jstring right, jboolean add) {
    const natives::WideCopy accountText = javaStringToWide(env, account);
    const natives::WideCopy rightText = javaStringToWide(env, right);
    if (!natives::allWhole(accountText, rightText)) return JNI_FALSE;
    return toJavaBoolean(
        changeAccountRight(accountText.get(), rightText.get(), isTrue(add) ? RightChange::add : RightChange::remove));
}

}  // extern "C"
