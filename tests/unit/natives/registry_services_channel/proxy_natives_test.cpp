// The Win32Proxy natives through Wine's WinHTTP: the default configuration
// (which Wine takes from http_proxy, checked in a child process with the
// variable set or removed), the user's configuration, automatic detection
// offline and the missing function set.
#include <cstring>
#include <optional>
#include <vector>

#include "child_process.h"
#include "natives/winhttp_calls.h"
#include "natives_under_test.h"

namespace {

using nativetest::ChildProcess;
using nativetest::NativeTest;
using Texts = std::vector<std::optional<std::wstring>>;

// Calls the proxy natives with result arrays prefilled with "untouched", so a test can tell an
// entry the native wrote from one it left alone. The default configuration is checked in child
// processes, each started with its own http_proxy and told the expected answer in a variable. The
// user's configuration is written to the registry first and then read back through the native. The
// remaining tests cover failed detection, short or null arrays and a function set with one member
// gone, where the return value carries the error.
class ProxyNatives : public NativeTest {
protected:
    // Index 0 always gets "true" or "false"; the others keep what they had
    // unless WinHTTP has a text for them.
    jobjectArray untouched(std::size_t size) {
        Texts texts;
        for (std::size_t index = 0; index < size; ++index) texts.push_back(L"untouched");
        return host.stringArray(texts);
    }
    jint defaultConfig(jobjectArray results) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getDefaultConfig0(env, nullptr, results);
    }
    jint ieConfig(jobjectArray results) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getIEConfig0(env, nullptr, results);
    }
    jlong autoConfig(jobjectArray results, jstring url) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getAutoProxyConfig0(
            env, nullptr, results, url, nullptr, WINHTTP_AUTOPROXY_AUTO_DETECT,
            WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, JNI_FALSE);
    }
};

// The child's side: the default configuration as its environment makes it.
class ProxyChild : public ProxyNatives {};

TEST_F(ProxyChild, DefaultConfiguration) {
    const std::wstring expected = testsupport::environment(L"KVN_EXPECT_PROXY");
    // An ordinary run has no expectation set and skips.
    if (expected.empty()) GTEST_SKIP() << "started by a parent test only";
    jobjectArray results = untouched(3);
    ASSERT_EQ(defaultConfig(results), 0);
    if (expected == L"none") {
        EXPECT_EQ(host.strings(results), (Texts{L"false", L"untouched", L"untouched"}));
    } else {
        // Index 1 receives the proxy, while the third entry keeps its old text because there is no
        // bypass list.
        EXPECT_EQ(host.strings(results), (Texts{L"true", expected, L"untouched"}));
    }
}

TEST_F(ProxyNatives, TheDefaultConfigurationFollowsHttpProxy) {
    struct Case {
        const wchar_t* variable;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"", L"none"},
        {L"http://proxy.kvn.test:3128", L"proxy.kvn.test:3128"},
    };
    for (const Case& c : cases) {
        // A fresh process per case has the variable in place from its start and leaves this one's
        // environment alone.
        ChildProcess child("ProxyChild.DefaultConfiguration",
                           {{L"http_proxy", c.variable}, {L"KVN_EXPECT_PROXY", c.expected}});
        EXPECT_EQ(child.wait(), 0u) << testsupport::utf8(c.expected);
    }
}

// The user's configuration as the browser settings store it.
void storeConnectionSettings(DWORD flags, const std::string& proxy, const std::string& bypass) {
    // Layout: three 32-bit numbers, three texts each led by its length, then 32 zero bytes. With
    // the 19-character proxy and 7-character bypass used below, that is 12 + 23 + 11 + 4 + 32 = 82
    // bytes.
    std::vector<BYTE> blob;
    const auto put32 = [&](DWORD value) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
        blob.insert(blob.end(), bytes, bytes + 4);
    };
    const auto putText = [&](const std::string& text) {
        // The length takes the place of a terminator, so an empty text still occupies four bytes.
        put32(static_cast<DWORD>(text.size()));
        blob.insert(blob.end(), text.begin(), text.end());
    };
    put32(0x46);
    put32(1);
    put32(flags);
    putText(proxy);
    putText(bypass);
    putText("");
    blob.resize(blob.size() + 32, 0);
    HKEY key = nullptr;
    // A failed ASSERT returns from this function only, not from the calling test, and requires
    // that it return void.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
}

TEST_F(ProxyNatives, TheUsersConfiguration) {
    constexpr DWORD kDirect = 1;
    constexpr DWORD kProxy = 2;
    storeConnectionSettings(kDirect, "", "");
    jobjectArray results = untouched(4);
    ASSERT_EQ(ieConfig(results), 0);
    EXPECT_EQ(host.strings(results), (Texts{L"false", L"untouched", L"untouched", L"untouched"}));

    storeConnectionSettings(kDirect | kProxy, "proxy.kvn.test:8080", "<local>");
    // A new array, so nothing from the first call can pass for a result of the second.
    results = untouched(4);
    ASSERT_EQ(ieConfig(results), 0);
    // The flags are now 1 | 2 = 3, yet index 0 stays "false": it does not say whether a proxy is
    // set. The proxy is at index 2 and the bypass list at index 3.
    EXPECT_EQ(host.strings(results), (Texts{L"false", L"untouched", L"proxy.kvn.test:8080", L"<local>"}));
}

TEST_F(ProxyNatives, AutomaticDetectionOfflineAndANullUrl) {
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_loadFunctions0(env, nullptr));
    jobjectArray results = untouched(3);
    const jlong detected = autoConfig(results, text(L"http://www.kvn.test/"));
    // Stage 2 sits in the upper half and the error code 12180 in the lower, so the whole value is
    // 8589946772.
    EXPECT_EQ(detected >> 32, 2) << "the lookup stage";
    EXPECT_EQ(detected & 0xffffffff, ERROR_WINHTTP_AUTODETECTION_FAILED);
    EXPECT_EQ(host.strings(results), (Texts{L"untouched", L"untouched", L"untouched"}));
    // A null URL gives 0 with the array unchanged, so 0 alone does not mean that there are
    // results.
    EXPECT_EQ(autoConfig(results, nullptr), 0);
    EXPECT_EQ(host.strings(results), (Texts{L"untouched", L"untouched", L"untouched"}));
}

TEST_F(ProxyNatives, ResultArraysTooShortForTheirIndicesAreRefused) {
    // Each array is one entry short: the default configuration needs 3 and the user's needs 4.
    EXPECT_EQ(defaultConfig(untouched(2)), static_cast<jint>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ieConfig(untouched(3)), static_cast<jint>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(defaultConfig(nullptr), static_cast<jint>(ERROR_INVALID_PARAMETER));
    // The stage in the upper half is 0 here, so the whole jlong equals the bare error code.
    EXPECT_EQ(autoConfig(nullptr, text(L"http://www.kvn.test/")), static_cast<jlong>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProxyNatives, WithoutTheWholeFunctionSetEveryNativeSaysSo) {
    // Removing this single entry is enough to make the other two queries refuse as well; it is
    // back when the guard leaves scope.
    sys::ScopedSystemCall missing(sys::winhttp().WinHttpGetProxyForUrl, nullptr);
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_loadFunctions0(env, nullptr));
    jobjectArray results = untouched(4);
    EXPECT_EQ(defaultConfig(results), 100000);
    EXPECT_EQ(ieConfig(results), 100000);
    EXPECT_EQ(autoConfig(results, text(L"http://www.kvn.test/")), 100000);
    // The check comes before any writing, so even index 0 keeps its text.
    EXPECT_EQ(host.strings(results), (Texts{L"untouched", L"untouched", L"untouched", L"untouched"}));
}

}  // namespace
