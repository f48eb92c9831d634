#include "entry.h"

#include <commctrl.h>

#include <vector>

#include "command_line.h"
#include "config_ids.h"
#include "datafile.h"
#include "dynamic_api.h"
#include "environment.h"
#include "fatal.h"
#include "log.h"
#include "payload.h"
#include "run_flags.h"
#include "run_options.h"

namespace {

DynamicFunction kernelSetDefaultDllDirectories{L"kernel32.dll", "SetDefaultDllDirectories"};
DynamicFunction kernelAttachConsole{L"kernel32.dll", "AttachConsole"};
DynamicFunction ntdllRtlGetVersion{L"ntdll.dll", "RtlGetVersion"};
DynamicFunction comctlInitCommonControls{L"comctl32.dll", "InitCommonControls"};

constexpr DWORD kSearchSystemAndUserDirectories = 0x0C00;

bool isVista() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto getVersion = dynamicFunction<RtlGetVersionFn>(ntdllRtlGetVersion);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return getVersion && getVersion(&version) == 0 && version.dwMajorVersion == 6 && version.dwMinorVersion == 0;
}

void restrictLibrarySearch() {
    if (isVista()) return;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto setDirectories = dynamicFunction<SetDefaultDllDirectoriesFn>(kernelSetDefaultDllDirectories)) {
        setDirectories(kSearchSystemAndUserDirectories);
        logInfo(L"restrict DLL directories");
    }
}

void initialiseCommonControls() {
    using InitCommonControlsFn = void(WINAPI*)();
    if (auto init = dynamicFunction<InitCommonControlsFn>(comctlInitCommonControls)) init();
}

std::vector<std::wstring> argumentList() {
    std::vector<std::wstring> arguments;
    splitCommandLine(GetCommandLineW(), arguments);
    return arguments;
}

void applyMarkers(const kvn::Markers& markers) {
    RunFlags& flags = runFlags();
    if (markers.msi) {
        flags.hostWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(markers.hostWindow));
        logInfo(L"msi wrapper %p", flags.hostWindow);
        flags.hostMode = true;
        flags.msiMode = true;
    }
    flags.quiet = false;
    if (markers.languageRestart) {
        logInfo(L"language restart");
        flags.languageRestart = true;
        flags.quiet = true;
    }
    if (markers.extractAndExit) {
        logInfo(L"extract and exit mode");
        flags.extractAndExit = true;
    }
}

[[noreturn]] void failConsole() {
    MessageBoxA(nullptr, "Error: Could not allocate console.", "kelvane", MB_OK);
    exitLauncher(1);
}

void applySwitches(const std::vector<std::wstring>& arguments) {
    RunFlags& flags = runFlags();
    for (kvn::Switch found : kvn::findSwitches(arguments)) {
        switch (found) {
        case kvn::Switch::quiet:
            flags.quiet = true;
            flags.guiOutput = false;
            break;
        case kvn::Switch::console: attachConsole(); break;
        case kvn::Switch::splash: flags.showDialogWhenQuiet = true; break;
        case kvn::Switch::noCheck: flags.integrityCheck = false; break;
        case kvn::Switch::consoleQuiet:
            flags.quiet = true;
            flags.guiOutput = false;
            if (!flags.consoleAttached && !attachConsole()) failConsole();
            break;
        case kvn::Switch::manual: flags.manualRuntime = true; break;
        }
    }
}

// The deletion mode arrives with its own unit; until then the request fails visibly.
int runDeferredDeletion(const std::wstring& listFile) {
    logError(L"deferred deletion is not available in this build (%s)", listFile.c_str());
    return 1;
}

// Stands where the run sequence goes: verify, extract, done.
int runSequence(HWND window) {
    runExtraction(window);
    return 0;
}

}  // namespace

bool attachConsole() {
    runFlags().consoleAttached = true;
    using AttachConsoleFn = BOOL(WINAPI*)(DWORD);
    if (auto attach = dynamicFunction<AttachConsoleFn>(kernelAttachConsole)) {
        // Access denied: the process has a console already.
        if (attach(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    // Started from a shortcut or Explorer there is no parent console to join.
    return AllocConsole() != 0;
}

void requestReboot() {
    Sleep(5000);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    UniqueHandle ownedToken(token);
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    if (GetLastError() != ERROR_SUCCESS) return;
    ExitWindowsEx(EWX_REBOOT, 0);
}

void registerDialogClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1001));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"MyDialogClass";
    RegisterClassExW(&windowClass);
}

int runEntry(HINSTANCE instance, const std::string& tail) {
    restrictLibrarySearch();
    preloadSystemLibraries();
    const kvn::Markers markers = kvn::parseMarkers(tail);
    if (markers.reboot) {
        requestReboot();
        return 0;
    }
    applyMarkers(markers);
    initialiseCommonControls();
    std::vector<std::wstring> arguments = argumentList();
    if (markers.deferredDeletion && arguments.size() >= 3) return runDeferredDeletion(arguments[2]);

    prepareEnvironment(instance, arguments, true);
    RunFlags& flags = runFlags();
    flags.integrityCheck = true;
    applySwitches(arguments);
    if (getConfigInt(kvn::config::hostMode) != 0) flags.hostMode = true;
    logInfo(L"Init done");

    if (flags.quiet && !flags.showDialogWhenQuiet) {
        logInfo(L"Quiet installer.");
        return runSequence(nullptr);
    }
    registerDialogClass(instance);
    return runSequence(flags.hostMode ? flags.hostWindow : nullptr);
}
