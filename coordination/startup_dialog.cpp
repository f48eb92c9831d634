#include "coordination/startup_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "coordination/process_windows.h"
#include "core/config_ids.h"
#include "platform/fatal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/window_classes.h"

namespace {

constexpr const wchar_t* kFlagsKey = L"SOFTWARE\\quellmark\\orvix\\";
constexpr const wchar_t* kGlobalFlag = L"InstallStarted";
constexpr int kWatchdogCeiling = 390;
constexpr int kPassesPerStep = 5;
constexpr int kTimeoutPass = 2400;
constexpr DWORD kPassMs = 100;
// The Java side's word that its window is coming: stop waiting.
constexpr DWORD kJavaSaysStarted = 2;
// Posted by the worker when its work has returned.
constexpr UINT kWorkDone = WM_APP + 1;

constexpr int kWatchdogDefaultStart = 100;
std::atomic<int> watchdogStart{kWatchdogDefaultStart};

std::wstring perProcessFlagName() { return std::wstring(kGlobalFlag) + L"_" + std::to_wstring(GetCurrentProcessId()); }

std::wstring flagName(StartFlag flag) { return flag == StartFlag::global ? kGlobalFlag : perProcessFlagName(); }

void changeFlag(HKEY key, FlagChange change, const std::wstring& name) {
    if (change == FlagChange::clear) {
        sys::RegDeleteValueW(key, name.c_str());
        return;
    }
    const DWORD one = 1;
    sys::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
}

DWORD WINAPI runWork(void* parameter) {
    std::unique_ptr<std::pair<StartupWork, HWND>> work(static_cast<std::pair<StartupWork, HWND>*>(parameter));
    work->first(work->second);
    // Work that returns (the Java side ended without ending the process, or
    // the download is over) ends the dialog instead of leaving it hidden for ever.
    sys::PostMessageW(work->second, kWorkDone, 0, 0);
    return 0;
}

void startWork(HWND dialog, const StartupWork& work) {
    auto* parameter = new std::pair<StartupWork, HWND>(work, dialog);
    HANDLE thread = sys::CreateThread(nullptr, 0, runWork, parameter, 0, nullptr);
    if (!thread) {
        logError(L"the start-up work cannot start (error %d)", static_cast<int>(GetLastError()));
        delete parameter;
        return;
    }
    CloseHandle(thread);
}

void initialiseDialog(HWND dialog, const StartupWork* work) {
    centerWindow(dialog);
    setMessageOwner(dialog);
    setProgressRange(dialog, 0, 100);
    SetDlgItemTextW(dialog, kMainTextControl, getMessage(kvn::message::preparingInstaller).c_str());
    SetWindowTextW(dialog, getMessage(kvn::message::installerCaption).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, getMessage(kvn::message::cancelButton).c_str());
    if (work && *work) startWork(dialog, *work);
}

}  // namespace

void setProgressRange(HWND window, int low, int high) {
    SendDlgItemMessageW(window, kProgressControl, PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void setProgressPosition(HWND window, int position) {
    SendDlgItemMessageW(window, kProgressControl, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

INT_PTR runBehindStartupDialog(HINSTANCE instance, StartupWork work) {
    prepareWindows();
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(kStartupDialogResource), nullptr, startupDialogProc,
                           reinterpret_cast<LPARAM>(&work));
}

INT_PTR CALLBACK startupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        initialiseDialog(dialog, reinterpret_cast<const StartupWork*>(lParam));
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id != IDOK && id != IDCANCEL) return FALSE;
        logInfo(L"Canceled installer");
        setStartFlags(FlagChange::clear, kBothStartFlags);
        EndDialog(dialog, id);
        return TRUE;
    }
    case kWorkDone:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

void centerWindow(HWND window) {
    HWND parent = GetParent(window);
    RECT outer{};
    RECT own{};
    GetWindowRect(parent ? parent : GetDesktopWindow(), &outer);
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Half of the space left over goes to each side: a window 400 wide on a desktop 1920 wide
    // starts at 760.
    const int left = outer.left + ((outer.right - outer.left) - width) / 2;
    const int top = outer.top + ((outer.bottom - outer.top) - height) / 2;
    MoveWindow(window, left, top, width, height, FALSE);
}

void setStartFlags(FlagChange change, StartFlags which) {
    // A language restart leaves the flags as they are, for set and clear alike.
    if (runFlags().languageRestart) return;
    HKEY key = nullptr;
    // Setting creates the key when needed; clearing only opens it, so a missing key is not created
    // just to delete from it.
    const LSTATUS opened =
        change == FlagChange::set
            ? sys::RegCreateKeyExW(HKEY_CURRENT_USER, kFlagsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
            : sys::RegOpenKeyExW(HKEY_CURRENT_USER, kFlagsKey, 0, KEY_ALL_ACCESS, &key);
    if (opened != ERROR_SUCCESS) return;
    UniqueRegistryKey owned(key);
    if (which.perProcess) changeFlag(key, change, perProcessFlagName());
    if (which.global) changeFlag(key, change, kGlobalFlag);
}

DWORD readStartFlag(StartFlag flag) {
    HKEY key = nullptr;
    if (sys::RegOpenKeyExW(HKEY_CURRENT_USER, kFlagsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    UniqueRegistryKey owned(key);
    DWORD value = 0;
    DWORD size = sizeof value;
    if (sys::RegQueryValueExW(key, flagName(flag).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value) {
        return 0;
    }
    return value;
}

void setWatchdogStartPosition(int position) { watchdogStart.store(position); }
void resetWatchdogStartPosition() { watchdogStart.store(kWatchdogDefaultStart); }

DWORD WINAPI startWatchdog(void* progressWindow) {
    HWND progress = static_cast<HWND>(progressWindow);
    // The host window of an MSI run belongs to another process.
    const int threshold = runFlags().msiMode ? 1 : 2;
    const int start = watchdogStart.load();
    int position = start;
    int passes = 0;
    while (countVisibleProcessWindows(GetCurrentProcessId()) < threshold) {
        if (readStartFlag(StartFlag::perProcess) == kJavaSaysStarted) break;
        ++passes;
        if (passes % kPassesPerStep == 0) {
            position = std::min(position + (kProgressBarEnd - start) / 4, kWatchdogCeiling);
            setProgressPosition(progress, position);
        }
        if (passes == kTimeoutPass && readStartFlag(StartFlag::perProcess) == 1 &&
            getConfigInt(kvn::config::watchdogNoTimeout) == 0) {
            logInfo(L"timeout");
            fatalMessage(kvn::message::jvmStartTimeout);
        }
        sys::Sleep(kPassMs);
    }
    setStartFlags(FlagChange::clear, {true, false});
    logInfo(L"Java window visible");
    ShowWindow(progress, SW_HIDE);
    return 0;
}
