// ACLHandling.addACE: Wine keeps no DACL that SetNamedSecurityInfoW is given,
// so the entry is checked in the ACL that SetEntriesInAclW made, as it
// reaches SetNamedSecurityInfoW.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "natives_test_support.h"
#include "platform/system_calls.h"
#include "win_test_support.h"

namespace {

using accounttest::javaString;

// One access-allowed entry copied out of the ACL. The SID is kept as text, so the entry outlives
// the ACL it came from and compares directly with literals such as S-1-1-0.
struct GrantedEntry {
    std::wstring sid;
    DWORD mask;
    BYTE flags;
};

// What captureAcl saw. calls counts up and entries grows from call to call, while type and path
// hold the last call only, so a test that makes several calls resets the whole struct in between.
struct AppliedAcl {
    int calls = 0;
    SE_OBJECT_TYPE type = SE_UNKNOWN_OBJECT_TYPE;
    std::wstring path;
    std::vector<GrantedEntry> entries;
};
// Shared by captureAcl, which as a plain function pointer has no other way to hand its findings to
// the test.
AppliedAcl applied;

// Takes the place of SetNamedSecurityInfoW. It copies what it needs while the call lasts, because
// the ACL belongs to the caller, and reports success so that the native ends as if the change had
// been applied.
DWORD WINAPI captureAcl(LPWSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID, PSID, PACL dacl,
                        PACL) {
    ++applied.calls;
    applied.type = type;
    applied.path = path;
    EXPECT_EQ(information, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    for (DWORD index = 0; dacl && index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // A deny entry grants nothing, and object entries hold their SID at another offset, so
        // only plain allow entries are read.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        wchar_t* text = nullptr;
        // The SID lies inside the entry and begins at SidStart, so the address of that field is
        // the SID itself. If the conversion fails, text stays null and the entry is recorded as
        // <bad>.
        ConvertSidToStringSidW(&allowed->SidStart, &text);
        applied.entries.push_back({text ? text : L"<bad>", allowed->Mask, allowed->Header.AceFlags});
        LocalFree(text);
    }
    return ERROR_SUCCESS;
}

class AddAccessEntry : public testing::Test {
protected:
    void SetUp() override {
        applied = AppliedAcl{};
        folder_ = testsupport::testFolder();
    }
    // rights must hold four values, since they are indexed unchecked: read, write, execute, all. A
    // null account reaches the native as a null Java string.
    bool addAce(const std::wstring& path, bool registry, std::vector<bool> rights, int kind,
                const wchar_t* account = nullptr) {
        return KVN_NATIVE(ACLHandling, addACE)(host_.env(), nullptr, host_.string(path), registry, rights[0],
                                               rights[1], rights[2], rights[3], kind,
                                               javaString(host_, account)) != JNI_FALSE;
    }
    // The entry the call added: the one for sid, inheritable by folders and files.
    const GrantedEntry* entryFor(const std::wstring& sid) {
        for (const auto& entry : applied.entries) {
            // Both inheritance bits have to be set, while further flags are tolerated. An entry
            // for the same SID that the folder already had with other inheritance is thus passed
            // over.
            if (entry.sid == sid && (entry.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                                        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
                return &entry;
            }
        }
        return nullptr;
    }

    jnihost::Host host_;
    std::wstring folder_;
    // A member, so that the replacement is in place for the whole test body.
    sys::ScopedSystemCall<decltype(&::SetNamedSecurityInfoW)> capture_{sys::advapi32().SetNamedSecurityInfoW,
                                                                       captureAcl};
};

TEST_F(AddAccessEntry, TrusteesAndRights) {
    struct Case {
        int kind;
        const wchar_t* account;
        std::vector<bool> rights;
        std::wstring sid;
        DWORD mask;
    };
    // Kinds 0 and 7 both give Everyone, 1 gives Authenticated Users and 5 Power Users. Kind 3
    // takes the account argument, either as a SID string or as a name: Administrators comes out as
    // S-1-5-32-544. The rights combine by OR into one mask.
    const std::vector<Case> cases = {
        {0, nullptr, {true, false, false, false}, L"S-1-1-0", GENERIC_READ},
        {1, nullptr, {false, true, false, false}, L"S-1-5-11", GENERIC_WRITE},
        {5, nullptr, {false, false, true, false}, L"S-1-5-32-547", GENERIC_EXECUTE},
        {7, nullptr, {false, false, false, true}, L"S-1-1-0", GENERIC_ALL},
        {3, L"S-1-5-32-545", {true, true, false, false}, L"S-1-5-32-545", GENERIC_READ | GENERIC_WRITE},
        {3, L"Administrators", {true, true, true, true}, L"S-1-5-32-544",
         GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole table, so without this reset the second case would count
        // two calls and could find an entry of the first.
        applied = AppliedAcl{};
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        EXPECT_TRUE(addAce(folder_, false, c.rights, c.kind, c.account));
        EXPECT_EQ(applied.calls, 1);
        EXPECT_EQ(applied.type, SE_FILE_OBJECT);
        EXPECT_EQ(applied.path, folder_);
        const GrantedEntry* entry = entryFor(c.sid);
        // Stops the test here, because the mask check dereferences the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mask, c.mask);
    }
}

TEST_F(AddAccessEntry, RegistryKeysAreRegistryObjects) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\kvn-tests\\AddAccessEntry", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // For SE_REGISTRY_KEY, Windows spells the root as CURRENT_USER, without the HKEY_ prefix.
    EXPECT_TRUE(addAce(L"CURRENT_USER\\Software\\kvn-tests\\AddAccessEntry", true, {true, false, false, false}, 1));
    EXPECT_EQ(applied.type, SE_REGISTRY_KEY);
    EXPECT_NE(entryFor(L"S-1-5-11"), nullptr);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\kvn-tests\\AddAccessEntry");
}

// An unknown account name, kind 3 without an account, a missing file and a null path. The call
// count of zero shows that each was turned down before the ACL would have been applied.
TEST_F(AddAccessEntry, FailuresApplyNothing) {
    EXPECT_FALSE(addAce(folder_, false, {true, false, false, false}, 3, L"kvn-nobody-of-that-name"));
    EXPECT_FALSE(addAce(folder_, false, {true, false, false, false}, 3, nullptr));
    EXPECT_FALSE(addAce(folder_ + L"\\missing\\file.txt", false, {true, false, false, false}, 0));
    // Called directly because addAce makes a Java string of every path and so cannot pass null.
    EXPECT_FALSE(KVN_NATIVE(ACLHandling, addACE)(host_.env(), nullptr, nullptr, false, true, false, false, false, 0,
                                                 nullptr));
    EXPECT_EQ(applied.calls, 0);
}

TEST_F(AddAccessEntry, RefusedChangeIsFalse) {
    // Replaces the same function as capture_, so captureAcl is not reached. The entry is built as
    // usual and only the final step fails.
    sys::ScopedSystemCall refused(sys::advapi32().SetNamedSecurityInfoW,
                                  [](LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) -> DWORD {
                                      return ERROR_ACCESS_DENIED;
                                  });
    EXPECT_FALSE(addAce(folder_, false, {true, false, false, false}, 0));
}

// Against Wine itself: the call reports success.
TEST(AccessEntryNatives, WineAcceptsTheEntry) {
    // The fixture is not used here, so SetNamedSecurityInfoW is the real one.
    jnihost::Host host;
    const std::wstring folder = testsupport::testFolder();
    EXPECT_TRUE(KVN_NATIVE(ACLHandling, addACE)(host.env(), nullptr, host.string(folder), false, true, false, false,
                                                false, 0, nullptr));
}

}  // namespace
