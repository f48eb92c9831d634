// The system-call table's reset, which the test main runs before every case:
// every replaced entry goes back to its default, those looked up by name
// included, and no library is loaded for an entry that no call has needed.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_calls.h"

namespace {

DWORD WINAPI frozenTicks() { return 7; }
LANGID WINAPI noInterfaceLanguage() { return 0; }

TEST(SystemCallTable, ResetPutsEveryReplacedEntryBack) {
    auto& ticks = sys::kernel32().GetTickCount;
    auto& writeFile = sys::kernel32().WriteFile;
    auto& language = sys::kernel32().GetUserDefaultUILanguage;
    auto& equalSid = sys::advapi32().EqualSid;
    ticks.replace(&frozenTicks);
    writeFile.replace(nullptr);
    language.replace(&noInterfaceLanguage);
    equalSid.replace(nullptr);

    sys::resetSystemCalls();

    EXPECT_EQ(ticks.get(), &::GetTickCount);
    EXPECT_EQ(writeFile.get(), &::WriteFile);
    EXPECT_EQ(language.get(), language.defaultFunction());
    EXPECT_NE(language.get(), nullptr);
    EXPECT_EQ(equalSid.get(), equalSid.defaultFunction());
    EXPECT_NE(equalSid.get(), nullptr);
}

TEST(SystemCallTable, ResetLoadsNoLibraryThatNoCallNeeded) {
    if (GetModuleHandleW(L"mpr.dll")) GTEST_SKIP() << "mpr.dll is loaded in this process already";
    sys::mpr();
    sys::resetSystemCalls();
    EXPECT_EQ(GetModuleHandleW(L"mpr.dll"), nullptr);
}

}  // namespace
