// The WinHTTP function set of the proxy natives, in the form of the system
// call tables (platform/system_calls.h). A table of its own: winhttp.h and
// wininet.h cannot share a translation unit.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "platform/system_calls.h"

namespace sys {

struct Winhttp {
    SystemCall<decltype(&::WinHttpGetIEProxyConfigForCurrentUser)> WinHttpGetIEProxyConfigForCurrentUser{
        L"winhttp.dll", "WinHttpGetIEProxyConfigForCurrentUser"};
    SystemCall<decltype(&::WinHttpOpen)> WinHttpOpen{L"winhttp.dll", "WinHttpOpen"};
    SystemCall<decltype(&::WinHttpCloseHandle)> WinHttpCloseHandle{L"winhttp.dll", "WinHttpCloseHandle"};
    SystemCall<decltype(&::WinHttpGetProxyForUrl)> WinHttpGetProxyForUrl{L"winhttp.dll", "WinHttpGetProxyForUrl"};
    SystemCall<decltype(&::WinHttpGetDefaultProxyConfiguration)> WinHttpGetDefaultProxyConfiguration{
        L"winhttp.dll", "WinHttpGetDefaultProxyConfiguration"};
};

Winhttp& winhttp();

}  // namespace sys
