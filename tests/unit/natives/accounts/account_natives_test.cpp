// Win32UserInfo: what Wine answers for the caller's own token and the
// well-known accounts, the result texts of the account calls, and their
// failure results for missing functions, bad SID strings and unknown names.
#include <gtest/gtest.h>
#include <windows.h>

#include <lm.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "natives_test_support.h"
#include "platform/system_calls.h"
#include "win_test_support.h"

namespace {

using accounttest::javaString;
using accounttest::textOf;

// The account the tests run under, as the expected side of the comparisons.
struct OwnAccount {
    std::wstring sid;
    std::wstring name;
    std::wstring domain;
};

// Asks Windows directly instead of the natives under test, so that a mistake in a native cannot
// also turn up in the expected value.
OwnAccount ownAccount() {
    OwnAccount account;
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> buffer(4096);
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size));
    CloseHandle(token);
    // Points into buffer, which therefore has to live until the name lookup below is done. The
    // token itself is no longer needed and is already closed.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t* text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(sid, &text));
    account.sid = text;
    LocalFree(text);
    wchar_t name[256], domain[256];
    // Lengths in characters, including the terminator, as LookupAccountSidW takes them.
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    EXPECT_TRUE(LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use));
    account.name = name;
    account.domain = domain;
    return account;
}

// ERROR_NO_TOKEN is what OpenThreadToken reports for a thread that is not impersonating. The tests
// pair this with noProcessToken, so that falling back to the process token fails too.
BOOL WINAPI noThreadToken(HANDLE, DWORD, BOOL, PHANDLE) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}
BOOL WINAPI noProcessToken(HANDLE, DWORD, PHANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
// The token opens but cannot be read. The error is deliberately not ERROR_INSUFFICIENT_BUFFER,
// which would look like the normal answer to a size query.
BOOL WINAPI tokenInformationDenied(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// A token whose administrators group is deny-only, as an administrator's
// filtered token holds it.
BOOL WINAPI denyOnlyAdministrators(HANDLE, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed) {
    // Static, as the lambda below captures nothing and could not name a local. The SID is static
    // too, because the caller's buffer receives only a pointer to it.
    static SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    static PSID administrators = [] {
        PSID sid = nullptr;
        // Two subauthorities, 32 and 544, give S-1-5-32-544.
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid);
        return sid;
    }();
    if (kind != TokenGroups) return FALSE;
    *needed = sizeof(TOKEN_GROUPS);
    // Supports the usual pair of calls: the first, with too small a buffer, learns the size, and
    // the second gets the data. TOKEN_GROUPS already has room for one group, so its plain size is
    // enough here.
    if (size < sizeof(TOKEN_GROUPS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* groups = static_cast<TOKEN_GROUPS*>(buffer);
    groups->GroupCount = 1;
    groups->Groups[0].Sid = administrators;
    // The enabled bit is set as well, so a check that looked at that bit alone would take this
    // group for a membership.
    groups->Groups[0].Attributes = SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED;
    return TRUE;
}

TEST(UserInfoNatives, OwnSidIsTheTokenUsers) {
    jnihost::Host host;
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getUserSid0)(host.env(), nullptr)), ownAccount().sid);
}

TEST(UserInfoNatives, OwnSidIsNullWithoutATokenOrFunctions) {
    jnihost::Host host;
    {
        sys::ScopedSystemCall thread(sys::advapi32().OpenThreadToken, noThreadToken);
        sys::ScopedSystemCall process(sys::advapi32().OpenProcessToken, noProcessToken);
        EXPECT_EQ(KVN_NATIVE(Win32UserInfo, getUserSid0)(host.env(), nullptr), nullptr);
    }
    {
        sys::ScopedSystemCall missing(sys::advapi32().ConvertSidToStringSidW, nullptr);
        EXPECT_EQ(KVN_NATIVE(Win32UserInfo, getUserSid0)(host.env(), nullptr), nullptr);
    }
    sys::ScopedSystemCall denied(sys::advapi32().GetTokenInformation, tokenInformationDenied);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, getUserSid0)(host.env(), nullptr), nullptr);
}

// The argument is only the last part of the SID, the RID within the BUILTIN domain: 544 for
// administrators, 545 for users. The test has to run under an account that holds both groups, and
// 123456 names no group.
TEST(UserInfoNatives, MembershipOfTheElevatedAdministrator) {
    EXPECT_TRUE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_ADMINS));
    EXPECT_TRUE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_USERS));
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, 123456));
}

TEST(UserInfoNatives, DenyOnlyGroupIsNoMembership) {
    // Only the token's content is replaced. The SID still compares equal to the administrators'
    // SID, so the refusal has to come from the deny-only attribute.
    sys::ScopedSystemCall filtered(sys::advapi32().GetTokenInformation, denyOnlyAdministrators);
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_ADMINS));
}

// A token that cannot be read proves nothing: no membership.
TEST(UserInfoNatives, UninspectableTokenIsNoMembership) {
    {
        sys::ScopedSystemCall thread(sys::advapi32().OpenThreadToken, noThreadToken);
        sys::ScopedSystemCall process(sys::advapi32().OpenProcessToken, noProcessToken);
        EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_ADMINS));
    }
    {
        sys::ScopedSystemCall denied(sys::advapi32().GetTokenInformation, tokenInformationDenied);
        EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_ADMINS));
    }
    sys::ScopedSystemCall missing(sys::advapi32().EqualSid, nullptr);
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(nullptr, nullptr, DOMAIN_ALIAS_RID_ADMINS));
}

TEST(UserInfoNatives, ElevationTypeIsTheTokensOrZero) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION_TYPE expected{};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevationType, &expected, sizeof expected, &size));
    CloseHandle(token);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, getElevationType0)(nullptr, nullptr), static_cast<jint>(expected));
    // The values of TOKEN_ELEVATION_TYPE begin at 1, which leaves 0 free for failure. This makes
    // sure that the match above was not two failures agreeing.
    EXPECT_GE(static_cast<int>(expected), 1);
    sys::ScopedSystemCall denied(sys::advapi32().GetTokenInformation, tokenInformationDenied);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, getElevationType0)(nullptr, nullptr), 0);
}

// The result is either a name or a text made of a space and a Win32 error code, so the caller gets
// the reason for a failure through the same string.
TEST(UserInfoNatives, AccountNames) {
    jnihost::Host host;
    const OwnAccount own = ownAccount();
    struct Case {
        std::wstring sid;
        bool nameOnly;
        std::wstring expected;
    };
    // The service accounts have fixed names that keep their NT AUTHORITY prefix even with
    // nameOnly, as S-1-5-19 shows. For other accounts nameOnly drops the domain, and without it
    // the domain of a built-in group is written as a dot. 1337 is ERROR_INVALID_SID, for text that
    // does not parse as a SID.
    const std::vector<Case> cases = {
        {L"S-1-5-18", false, L"NT AUTHORITY\\System"},
        {L"S-1-5-19", true, L"NT AUTHORITY\\LocalService"},
        {L"S-1-5-20", false, L"NT AUTHORITY\\NetworkService"},
        {L"S-1-5-32-544", false, L".\\Administrators"},
        {L"S-1-5-32-544", true, L"Administrators"},
        {own.sid, false, (own.domain.empty() ? L"." : own.domain) + L"\\" + own.name},
        {own.sid, true, own.name},
        {L"S-1-5-32-x", false, L" 1337"},
        {L"not a sid", true, L" 1337"},
    };
    for (const auto& c : cases) {
        jstring sid = host.string(c.sid);
        EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getAccountName0)(host.env(), nullptr, sid, c.nameOnly)),
                  c.expected)
            << testsupport::utf8(c.sid);
    }
    // A null SID gives 87, ERROR_INVALID_PARAMETER.
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getAccountName0)(host.env(), nullptr, nullptr, false)), L" 87");
    // A SID of no account on this machine.
    const std::wstring unknown =
        textOf(host, KVN_NATIVE(Win32UserInfo, getAccountName0)(host.env(), nullptr,
                                                                host.string(L"S-1-5-21-1-2-3-4242"), false));
    // ERROR_NONE_MAPPED: the SID is well formed, but the lookup finds no name for it.
    EXPECT_EQ(unknown, L" 1332");
    // Without the conversion function the result is an empty string and no code. textOf would show
    // a null result as <null>, so this also tells empty from null.
    sys::ScopedSystemCall missing(sys::advapi32().ConvertStringSidToSidW, nullptr);
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getAccountName0)(host.env(), nullptr,
                                                                      host.string(L"S-1-5-32-544"), false)),
              L"");
}

// Follows the native through its steps: SID to binary, SID to account name, logon, profile
// directory. Each failure text names the step and ends in its error code, and the cases below fail
// one step after the other.
TEST(UserInfoNatives, ProfileDirectories) {
    jnihost::Host host;
    const auto profile = [&](const std::wstring& sid, const wchar_t* password) {
        return textOf(host, KVN_NATIVE(Win32UserInfo, getUserProfileDirectory0)(host.env(), nullptr, host.string(sid),
                                                                               javaString(host, password)));
    };
    // The service accounts get an answer of their own without a code, whatever password is passed.
    for (const wchar_t* service : {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"}) {
        EXPECT_EQ(profile(service, L"secret"), L" no user account");
    }
    EXPECT_EQ(profile(L"S-1-zz", L"secret"), L" could not convert sid 1337");
    EXPECT_EQ(profile(L"S-1-5-21-1-2-3-4242", L"secret"), L" could not look up account name 1332");
    // Wine's logon accepts any password but hands out no usable token.
    EXPECT_EQ(profile(ownAccount().sid, L"wrong"), L" could not get user profile dir 6");
    {
        // Only the directory query is replaced. The logon before it is still Wine's, which is why
        // any password gets this far.
        sys::ScopedSystemCall found(sys::userenv().GetUserProfileDirectoryW,
                                    [](HANDLE, LPWSTR directory, LPDWORD length) -> BOOL {
                                        // The capacity the native announces for its buffer, in
                                        // characters.
                                        EXPECT_EQ(*length, 8192u);
                                        wcscpy(directory, L"C:\\users\\kvn");
                                        return TRUE;
                                    });
        EXPECT_EQ(profile(ownAccount().sid, L"right"), L"C:\\users\\kvn");
    }
    {
        sys::ScopedSystemCall missing(sys::userenv().GetUserProfileDirectoryW, nullptr);
        // rfind with position 0 tests for a prefix. What follows the prefix is left open.
        EXPECT_EQ(profile(ownAccount().sid, L"x").rfind(L" could not get functions ", 0), 0u);
    }
    sys::ScopedSystemCall refused(sys::advapi32().LogonUserW,
                                  [](LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE) -> BOOL {
                                      // 1326, which the expected text below ends with.
                                      SetLastError(ERROR_LOGON_FAILURE);
                                      return FALSE;
                                  });
    EXPECT_EQ(profile(ownAccount().sid, L"wrong"), L" could not get token 1326");
}

// The password reaches the logon as given, in a copy of the native's own.
TEST(UserInfoNatives, ProfileLogonGetsThePasswordAndDomain) {
    // Static because the replacement must convert to a plain function pointer and so cannot
    // capture locals.
    static std::wstring seenPassword, seenDomain;
    sys::ScopedSystemCall capture(sys::advapi32().LogonUserW,
                                  [](LPCWSTR, LPCWSTR domain, LPCWSTR password, DWORD, DWORD, PHANDLE) -> BOOL {
                                      seenPassword = password ? password : L"<null>";
                                      seenDomain = domain ? domain : L"<null>";
                                      // Failing here ends the native at the logon, once both
                                      // values have been recorded.
                                      SetLastError(ERROR_LOGON_FAILURE);
                                      return FALSE;
                                  });
    jnihost::Host host;
    // A group cannot log on, but the logon is replaced, so only the name lookup matters. It gives
    // the dot as domain, as in AccountNames. The sharp s in the password shows that characters
    // outside ASCII arrive unchanged.
    KVN_NATIVE(Win32UserInfo, getUserProfileDirectory0)(host.env(), nullptr, host.string(L"S-1-5-32-544"),
                                                        host.string(L"pa\u00DFword"));
    EXPECT_EQ(seenPassword, L"pa\u00DFword");
    EXPECT_EQ(seenDomain, L".");
}

TEST(UserInfoNatives, DeletionsPassTheStatusThroughOrMinusOne) {
    jnihost::Host host;
    const jint userStatus =
        KVN_NATIVE(Win32UserInfo, deleteUser0)(host.env(), nullptr, nullptr, host.string(L"kvn-no-such-user"));
    const jint groupStatus =
        KVN_NATIVE(Win32UserInfo, deleteLocalGroup0)(host.env(), nullptr, nullptr, host.string(L"kvn-no-such-group"));
    // The expected status comes from making the same call on the same missing name, so the test
    // holds whatever code Wine answers with.
    EXPECT_EQ(userStatus, static_cast<jint>(NetUserDel(nullptr, L"kvn-no-such-user")));
    EXPECT_EQ(groupStatus, static_cast<jint>(NetLocalGroupDel(nullptr, L"kvn-no-such-group")));
    // With the function missing there is no status to pass on, and the native gives -1 instead.
    sys::ScopedSystemCall noUsers(sys::netapi32().NetUserDel, nullptr);
    sys::ScopedSystemCall noGroups(sys::netapi32().NetLocalGroupDel, nullptr);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, deleteUser0)(host.env(), nullptr, nullptr, host.string(L"x")), -1);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, deleteLocalGroup0)(host.env(), nullptr, nullptr, host.string(L"x")), -1);
}

// The account calls as scripted statuses, since Wine's report success
// without creating anything.
struct NetScript {
    DWORD groupAdd = 0;
    DWORD groupInfo = 0;
    DWORD userAdd = 0;
    DWORD userAddIndex = 0;
    DWORD userInfo = 0;
    DWORD addMembers = 0;
};
NetScript script;
// The calls in the order they were made, each with the arguments of interest, so that a test can
// check the sequence as well as the values.
std::vector<std::wstring> netCalls;
// Made once and not freed, since scriptedRecord points to it for as long as the tests run.
PSID scriptedUserSid() {
    static PSID sid = [] {
        PSID made = nullptr;
        ConvertStringSidToSidW(L"S-1-5-21-7-8-9-1001", &made);
        return made;
    }();
    return sid;
}

// Reads the buffer as LOCALGROUP_INFO_1, which fits level 1 only. The level is logged so that a
// change of it shows up in the comparison.
DWORD WINAPI fakeGroupAdd(LPCWSTR, DWORD level, LPBYTE buffer, LPDWORD) {
    netCalls.push_back(L"NetLocalGroupAdd " + std::to_wstring(level) + L" " +
                       reinterpret_cast<LOCALGROUP_INFO_1*>(buffer)->lgrpi1_name + L" " +
                       reinterpret_cast<LOCALGROUP_INFO_1*>(buffer)->lgrpi1_comment);
    return script.groupAdd;
}
// Just the status is scripted. No record is handed out, even on success.
DWORD WINAPI fakeGroupInfo(LPCWSTR, LPCWSTR name, DWORD, LPBYTE* buffer) {
    netCalls.push_back(std::wstring(L"NetLocalGroupGetInfo ") + name);
    *buffer = nullptr;
    return script.groupInfo;
}
// Logs privilege and flags as numbers after the name and password. The index is set on success
// too, but shows in the result only when the call fails.
DWORD WINAPI fakeUserAdd(LPCWSTR, DWORD level, LPBYTE buffer, LPDWORD index) {
    const auto* user = reinterpret_cast<USER_INFO_1*>(buffer);
    netCalls.push_back(L"NetUserAdd " + std::to_wstring(level) + L" " + user->usri1_name + L" " +
                       user->usri1_password + L" " + std::to_wstring(user->usri1_priv) + L" " +
                       std::to_wstring(user->usri1_flags));
    *index = script.userAddIndex;
    return script.userAdd;
}
// Handed out by address instead of being allocated, which is why NetApiBufferFree has to be
// replaced along with the calls that return buffers.
USER_INFO_23 scriptedRecord;
// Only the SID of the record is filled in. The other fields stay zero, so a native that read the
// name from here would get null.
DWORD WINAPI fakeUserInfo(LPCWSTR, LPCWSTR name, DWORD level, LPBYTE* buffer) {
    netCalls.push_back(L"NetUserGetInfo " + std::wstring(name) + L" " + std::to_wstring(level));
    scriptedRecord.usri23_user_sid = scriptedUserSid();
    *buffer = script.userInfo == 0 ? reinterpret_cast<BYTE*>(&scriptedRecord) : nullptr;
    return script.userInfo;
}
// Logs level and count but not the member. Level 0 means that members are given by SID.
DWORD WINAPI fakeAddMembers(LPCWSTR, LPCWSTR group, DWORD level, LPBYTE, DWORD count) {
    netCalls.push_back(L"NetLocalGroupAddMembers " + std::wstring(group) + L" " + std::to_wstring(level) + L" " +
                       std::to_wstring(count));
    return script.addMembers;
}
// Must do nothing, because the record fakeUserInfo returns was never allocated.
DWORD WINAPI fakeBufferFree(LPVOID) { return 0; }

// Runs addUser0 against the scripted calls. On success the text is the user's SID, followed, if a
// group was given and found, by the group's SID and whether this call created the group. On
// failure it is a stage digit and usually the status.
class AddUser : public testing::Test {
protected:
    void SetUp() override {
        script = NetScript{};
        netCalls.clear();
    }
    // User, password and comments are fixed. Tests vary only the group and the two flags that
    // decide how it is treated.
    std::wstring addUser(const wchar_t* group, bool createGroup, bool existingIsError) {
        return textOf(host_, KVN_NATIVE(Win32UserInfo, addUser0)(
                                 host_.env(), nullptr, host_.string(L"kvnuser"), host_.string(L"s3cret"),
                                 host_.string(L"a user"), javaString(host_, group), host_.string(L"a group"),
                                 createGroup, existingIsError));
    }

    jnihost::Host host_;
    // The function types are written out because a class member, unlike a local variable, cannot
    // have its template arguments deduced.
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD)> groupAdd_{sys::netapi32().NetLocalGroupAdd,
                                                                                   fakeGroupAdd};
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*)> groupInfo_{
        sys::netapi32().NetLocalGroupGetInfo, fakeGroupInfo};
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD)> userAdd_{sys::netapi32().NetUserAdd,
                                                                                  fakeUserAdd};
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*)> userInfo_{sys::netapi32().NetUserGetInfo,
                                                                                    fakeUserInfo};
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD)> addMembers_{
        sys::netapi32().NetLocalGroupAddMembers, fakeAddMembers};
    sys::ScopedSystemCall<DWORD(WINAPI*)(LPVOID)> bufferFree_{sys::netapi32().NetApiBufferFree, fakeBufferFree};
};

TEST_F(AddUser, WithoutAGroupGivesTheUsersSid) {
    // createGroup is true but has no effect without a group: the log below holds no
    // NetLocalGroupAdd.
    EXPECT_EQ(addUser(nullptr, true, false), L"S-1-5-21-7-8-9-1001");
    const std::vector<std::wstring> expected = {
        L"NetUserAdd 1 kvnuser s3cret 1 1",  // USER_PRIV_USER, UF_SCRIPT
        L"NetUserGetInfo kvnuser 23",
    };
    EXPECT_EQ(netCalls, expected);
}

TEST_F(AddUser, ExistingGroupAcceptedOrAnError) {
    // ERROR_ALIAS_EXISTS and NERR_GroupExists, both of which say that the group is already there.
    for (DWORD exists : {1379ul, 2223ul}) {
        script.groupAdd = exists;
        // The closing false says that the group was not created by this call. Its SID is found by
        // a real lookup, as no fake supplies it, hence a group that exists everywhere.
        EXPECT_EQ(addUser(L"Administrators", true, false), L"S-1-5-21-7-8-9-1001 S-1-5-32-544 false");
        // Leaves only the calls of the next run to be counted.
        netCalls.clear();
        EXPECT_EQ(addUser(L"Administrators", true, true), L"1 " + std::to_wstring(exists));
        // The user is not created after a group failure.
        EXPECT_EQ(netCalls.size(), 1u);
        netCalls.clear();
    }
}

TEST_F(AddUser, CreatedGroupEndsWithTrue) {
    // existingIsError makes no difference once the group has really been created.
    EXPECT_EQ(addUser(L"Administrators", true, true), L"S-1-5-21-7-8-9-1001 S-1-5-32-544 true");
    // The group comes before the user, so a failure there leaves no user behind. The membership
    // comes last because it needs the SID that NetUserGetInfo reads back.
    const std::vector<std::wstring> expected = {
        L"NetLocalGroupAdd 1 Administrators a group",
        L"NetUserAdd 1 kvnuser s3cret 1 1",
        L"NetUserGetInfo kvnuser 23",
        L"NetLocalGroupAddMembers Administrators 0 1",
    };
    EXPECT_EQ(netCalls, expected);
}

TEST_F(AddUser, StageFailures) {
    struct Case {
        NetScript script;
        const wchar_t* group;
        bool create;
        std::wstring expected;
    };
    // The first digit names the stage: 1 creating the group, 6 querying a group that is not to be
    // created, 2 creating the user, 3 reading the user back, 4 adding the member. Stage 2 alone
    // carries a second number, the index of the offending parameter: status 2224 with index 3
    // gives 2 2224 3.
    const Case cases[] = {
        {{5, 0, 0, 0, 0, 0}, L"Administrators", true, L"1 5"},
        {{0, 2220, 0, 0, 0, 0}, L"kvn-missing-group", false, L"6 2220"},
        {{0, 0, 2224, 3, 0, 0}, nullptr, false, L"2 2224 3"},
        {{0, 0, 0, 0, 2221, 0}, nullptr, false, L"3 2221"},
        {{0, 0, 0, 0, 0, 1387}, L"Administrators", false, L"4 1387"},
        // Already a member is no failure.
        {{0, 0, 0, 0, 0, 1378}, L"Administrators", false, L"S-1-5-21-7-8-9-1001 S-1-5-32-544 false"},
        // A group that cannot be looked up leaves the user's SID alone.
        {{0, 0, 0, 0, 0, 0}, L"kvn-group-without-sid", false, L"S-1-5-21-7-8-9-1001"},
    };
    for (const auto& c : cases) {
        // Replaces the whole script, so no status of the previous case is left over. The call log
        // may grow, since only the result is checked.
        script = c.script;
        EXPECT_EQ(addUser(c.group, c.create, false), c.expected) << testsupport::utf8(c.expected);
    }
}

TEST_F(AddUser, SidThatCannotBeWrittenGivesFive) {
    sys::ScopedSystemCall noText(sys::advapi32().ConvertSidToStringSidW, [](PSID, LPWSTR*) -> BOOL { return FALSE; });
    // The function is there, so the native runs; only the conversion fails.
    EXPECT_EQ(addUser(nullptr, false, false), L"5");
}

TEST_F(AddUser, MissingFunctionGivesNull) {
    // Reading the user back comes late in the sequence, yet its absence is noticed before anything
    // is called. The empty log shows that no user is created whose SID could not be read
    // afterwards.
    sys::ScopedSystemCall missing(sys::netapi32().NetUserGetInfo, nullptr);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, addUser0)(host_.env(), nullptr, host_.string(L"u"), host_.string(L"p"),
                                                  nullptr, nullptr, nullptr, false, false),
              nullptr);
    EXPECT_TRUE(netCalls.empty());
}

// What Wine's own account calls give: the user "created" but not there to read back.
TEST(UserInfoNatives, AddUserAgainstWine) {
    jnihost::Host host;
    const std::wstring result =
        textOf(host, KVN_NATIVE(Win32UserInfo, addUser0)(host.env(), nullptr, host.string(L"kvnwineuser"),
                                                         host.string(L"pw"), nullptr, nullptr, nullptr, false, false));
    BYTE* record = nullptr;
    const DWORD readBack = NetUserGetInfo(nullptr, L"kvnwineuser", 23, &record);
    if (record) NetApiBufferFree(record);
    // Whether the user can be read back depends on the system, so the test makes the same query
    // itself and expects either a SID or stage 3 with the very status it got.
    if (readBack == 0) {
        EXPECT_EQ(result.rfind(L"S-1-", 0), 0u) << testsupport::utf8(result);
    } else {
        EXPECT_EQ(result, L"3 " + std::to_wstring(readBack));
    }
}

// One change to an account's rights. add tells which of the two LSA functions was called, and
// removeAll has a meaning for removals only.
struct RightCall {
    std::wstring sid;
    std::wstring right;
    BOOLEAN removeAll;
    bool add;
};
std::vector<RightCall> rightCalls;

// Frees the system's text after copying it, so callers have nothing to release.
std::wstring sidString(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<bad>";
    std::wstring copy = text;
    LocalFree(text);
    return copy;
}

NTSTATUS NTAPI recordAdd(LSA_HANDLE, PSID sid, PLSA_UNICODE_STRING rights, ULONG count) {
    EXPECT_EQ(count, 1u);
    // LSA strings count bytes and leave the terminator out of Length. SeBatchLogonRight has 17
    // characters, so Length is 34 and MaximumLength 36, and half of Length gives the characters
    // again.
    EXPECT_EQ(rights->MaximumLength, rights->Length + 2);
    rightCalls.push_back({sidString(sid), std::wstring(rights->Buffer, rights->Length / 2), FALSE, true});
    return 0;
}
// Records the removal and then reports a failing status, so that the test can see the status reach
// the caller as false.
NTSTATUS NTAPI recordRemove(LSA_HANDLE, PSID sid, BOOLEAN all, PLSA_UNICODE_STRING rights, ULONG count) {
    EXPECT_EQ(count, 1u);
    rightCalls.push_back({sidString(sid), std::wstring(rights->Buffer, rights->Length / 2), all, false});
    return 0xC0000034;  // STATUS_OBJECT_NAME_NOT_FOUND
}

TEST(UserInfoNatives, AccountRights) {
    jnihost::Host host;
    const auto change = [&](const wchar_t* account, const wchar_t* right, bool add) {
        return KVN_NATIVE(Win32UserInfo, setLsaAccountRight0)(host.env(), nullptr, javaString(host, account),
                                                              javaString(host, right), add) != JNI_FALSE;
    };
    // Wine's policy store accepts every change.
    EXPECT_TRUE(change(L"S-1-5-32-544", L"SeServiceLogonRight", true));
    EXPECT_TRUE(change(L"Administrators", L"SeServiceLogonRight", true));
    EXPECT_FALSE(change(L"kvn-nobody-of-that-name", L"SeServiceLogonRight", true));
    EXPECT_FALSE(change(nullptr, L"SeServiceLogonRight", true));

    // The changes above went to Wine's own policy store. From here on they are recorded instead.
    rightCalls.clear();
    sys::ScopedSystemCall adds(sys::advapi32().LsaAddAccountRights, recordAdd);
    sys::ScopedSystemCall removes(sys::advapi32().LsaRemoveAccountRights, recordRemove);
    EXPECT_TRUE(change(L"Administrators", L"SeBatchLogonRight", true));
    EXPECT_FALSE(change(L"S-1-5-32-545", L"SeBatchLogonRight", false));
    // False because of the status recordRemove returns, not because null is refused: the call is
    // among the three recorded.
    EXPECT_FALSE(change(L"S-1-5-32-545", nullptr, false));
    ASSERT_EQ(rightCalls.size(), 3u);
    EXPECT_EQ(rightCalls[0].sid, L"S-1-5-32-544");
    EXPECT_EQ(rightCalls[0].right, L"SeBatchLogonRight");
    EXPECT_EQ(rightCalls[1].right, L"SeBatchLogonRight");
    EXPECT_FALSE(rightCalls[1].removeAll);
    // A null right removes every right of the account.
    EXPECT_EQ(rightCalls[2].right, L"");
    EXPECT_TRUE(rightCalls[2].removeAll);

    // recordAdd would still report success, so the false can only come from the policy that cannot
    // be opened.
    sys::ScopedSystemCall noPolicy(sys::advapi32().LsaOpenPolicy, nullptr);
    EXPECT_FALSE(change(L"S-1-5-32-544", L"SeServiceLogonRight", true));
}

// Success means that the program was started. The native does not report how it ended, so the test
// looks for a file the program leaves behind.
TEST(UserInfoNatives, ExecuteElevatedStartsTheProgram) {
    jnihost::Host host;
    const std::wstring folder = testsupport::testFolder();
    const std::wstring marker = folder + L"\\started.txt";
    // The marker path is quoted because the folder may contain spaces.
    const std::wstring parameters = L"/c echo started> \"" + marker + L"\"";
    EXPECT_TRUE(KVN_NATIVE(Win32UserInfo, executeElevated0)(host.env(), nullptr, host.string(L"cmd.exe"),
                                                           host.string(parameters), nullptr, SW_HIDE));
    // The program runs on its own after the native returns. The loop gives it up to 300 times 100
    // ms, 30 seconds, and leaves as soon as the file is there.
    for (int wait = 0; wait < 300 && !testsupport::fileExists(marker); ++wait) Sleep(100);
    EXPECT_TRUE(testsupport::fileExists(marker));
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, executeElevated0)(
        host.env(), nullptr, host.string(folder + L"\\no-such-program.exe"), nullptr, nullptr, SW_HIDE));
}

}  // namespace

namespace {

using namespace std::string_literals;

// Windows would read each of these strings only up to its NUL: another
// user, another group or a shorter password than the Java side named.
TEST_F(AddUser, AStringHoldingANulReachesNoAccountCall) {
    const std::wstring whole[] = {L"kvnuser", L"s3cret", L"a user", L"kvngroup", L"a group"};
    for (size_t cut = 0; cut < std::size(whole); ++cut) {
        netCalls.clear();
        jstring texts[5];
        for (size_t index = 0; index < std::size(whole); ++index)
            texts[index] = host_.string(index == cut ? whole[index].substr(0, 2) + L"\0tail"s : whole[index]);
        const jstring result = KVN_NATIVE(Win32UserInfo, addUser0)(host_.env(), nullptr, texts[0], texts[1], texts[2],
                                                                   texts[3], texts[4], JNI_TRUE, JNI_FALSE);
        EXPECT_EQ(result, nullptr) << "string " << cut;
        EXPECT_TRUE(netCalls.empty()) << "string " << cut << ": " << testsupport::utf8(netCalls.front());
    }
}

TEST(UserInfoNatives, StringsHoldingANulAreRefusedBeforeAnyAccountCall) {
    static int calls = 0;
    calls = 0;
    sys::ScopedSystemCall userDeletion(sys::netapi32().NetUserDel, [](LPCWSTR, LPCWSTR) -> NET_API_STATUS {
        ++calls;
        return NERR_Success;
    });
    sys::ScopedSystemCall groupDeletion(sys::netapi32().NetLocalGroupDel, [](LPCWSTR, LPCWSTR) -> NET_API_STATUS {
        ++calls;
        return NERR_Success;
    });
    sys::ScopedSystemCall logon(sys::advapi32().LogonUserW,
                                [](LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE) -> BOOL {
                                    ++calls;
                                    return FALSE;
                                });
    sys::ScopedSystemCall sidFromText(sys::advapi32().ConvertStringSidToSidW, [](LPCWSTR, PSID*) -> BOOL {
        ++calls;
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    });
    sys::ScopedSystemCall shell(sys::shell32().ShellExecuteW,
                                [](HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) -> HINSTANCE {
                                    ++calls;
                                    return reinterpret_cast<HINSTANCE>(42);
                                });
    jnihost::Host host;
    JNIEnv* env = host.env();
    const jstring cutName = host.string(L"Administrator\0-kvn-temp"s);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, deleteUser0)(env, nullptr, nullptr, cutName), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, deleteUser0)(env, nullptr, host.string(L"\\\\host\0x"s), host.string(L"u")),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KVN_NATIVE(Win32UserInfo, deleteLocalGroup0)(env, nullptr, nullptr, host.string(L"Users\0-kvn"s)),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getUserProfileDirectory0)(env, nullptr, host.string(L"S-1-5-32-544"),
                                                                               host.string(L"s3cr\0et"s))),
              L" could not get token 87");
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getUserProfileDirectory0)(
                               env, nullptr, host.string(L"S-1-5-32-544\0x"s), host.string(L"secret"))),
              L" could not convert sid 87");
    EXPECT_EQ(textOf(host, KVN_NATIVE(Win32UserInfo, getAccountName0)(env, nullptr, host.string(L"S-1-5-32-544\0x"s),
                                                                      JNI_TRUE)),
              L" 87");
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, setLsaAccountRight0)(env, nullptr, host.string(L"S-1-5-32-544\0x"s),
                                                                host.string(L"SeServiceLogonRight"), JNI_TRUE));
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, setLsaAccountRight0)(env, nullptr, host.string(L"S-1-5-32-544"),
                                                                host.string(L"SeServiceLogonRight\0x"s), JNI_TRUE));
    EXPECT_FALSE(KVN_NATIVE(Win32UserInfo, executeElevated0)(env, nullptr, host.string(L"setup.exe\0x"s), nullptr,
                                                             nullptr, SW_HIDE));
    EXPECT_EQ(calls, 0);
}

}  // namespace
