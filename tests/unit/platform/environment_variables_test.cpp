// The one reader of environment variables: whole values in both encodings,
// an unset variable told from an empty one, and a value that changes size
// while it is read given up rather than read in part.
#include "platform/environment_variables.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/system_calls.h"
#include "win_test_support.h"

namespace {

using testsupport::ScopedVariable;

TEST(EnvironmentVariables, ValuesAreReadWholeInBothEncodings) {
    const std::string longValue(20000, 'v');
    const ScopedVariable set(L"KVN_LONG_VALUE", std::wstring(longValue.begin(), longValue.end()));
    const EnvironmentValue wide = readEnvironmentVariable(L"KVN_LONG_VALUE");
    EXPECT_TRUE(wide.readable);
    EXPECT_EQ(wide.value, std::wstring(longValue.begin(), longValue.end()));
    EXPECT_EQ(readEnvironmentVariableA("KVN_LONG_VALUE"), longValue);
}

TEST(EnvironmentVariables, UnsetIsNoneAndEmptyIsEmpty) {
    SetEnvironmentVariableW(L"KVN_UNSET_VALUE", nullptr);
    const EnvironmentValue unset = readEnvironmentVariable(L"KVN_UNSET_VALUE");
    EXPECT_TRUE(unset.readable);
    EXPECT_EQ(unset.value, std::nullopt);
    EXPECT_EQ(readEnvironmentVariableA("KVN_UNSET_VALUE"), std::nullopt);

    const ScopedVariable set(L"KVN_EMPTY_VALUE", L"");
    EXPECT_EQ(readEnvironmentVariable(L"KVN_EMPTY_VALUE").value, std::wstring());
    EXPECT_EQ(readEnvironmentVariableA("KVN_EMPTY_VALUE"), std::string());
}

// Asked for its size the value has 5 characters; read, it has 11.
DWORD WINAPI growingValue(LPCWSTR, LPWSTR buffer, DWORD size) {
    if (!buffer) return 6;
    if (size > 0) buffer[0] = L'\0';
    return 12;
}

TEST(EnvironmentVariables, AValueThatGrowsWhileReadIsUnreadable) {
    const ScopedVariable set(L"KVN_GROWING_VALUE", L"value");
    sys::ScopedSystemCall<decltype(&::GetEnvironmentVariableW)> growing(sys::kernel32().GetEnvironmentVariableW,
                                                                        &growingValue);
    const EnvironmentValue read = readEnvironmentVariable(L"KVN_GROWING_VALUE");
    EXPECT_FALSE(read.readable);
    EXPECT_EQ(read.value, std::nullopt);
}

}  // namespace
