// In-process observation of what would end the process or block it: the
// system-call table's ExitProcess throws instead, and message boxes are
// recorded and answered at once.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/window_classes.h"

namespace faults {

struct ProcessExit {
    UINT code;
};

// While it lives, the launcher's exit path throws ProcessExit.
class ExitCatcher {
public:
    ExitCatcher() : exit_(sys::kernel32().ExitProcess, &throwExit) {}

private:
    static void WINAPI throwExit(UINT code) { throw ProcessExit{code}; }
    sys::ScopedSystemCall<decltype(&::ExitProcess)> exit_;
};

struct ShownBox {
    std::wstring caption;
    std::wstring text;
    // The common controls were initialised for this box and the dialog
    // class was there when it opened.
    bool windowsPrepared = false;
};

// While it lives, message boxes are recorded and answered with answer.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = IDOK)
        : wide_(sys::user32().MessageBoxW, &recordWide),
          narrow_(sys::user32().MessageBoxA, &recordNarrow),
          controls_(sys::comctl32().InitCommonControls, &countInitialisation) {
        shown().clear();
        reply() = answer;
        initialisations() = 0;
    }
    const std::vector<ShownBox>& boxes() const { return shown(); }

private:
    static std::vector<ShownBox>& shown() {
        static std::vector<ShownBox> boxes;
        return boxes;
    }
    static int& reply() {
        static int answer = IDOK;
        return answer;
    }
    static int& initialisations() {
        static int count = 0;
        return count;
    }
    static void WINAPI countInitialisation() {
        ++initialisations();
        InitCommonControls();
    }
    // Whether this box found the windows prepared; the next one must prepare them again.
    static bool takePrepared() {
        WNDCLASSEXW found{};
        found.cbSize = sizeof found;
        const bool prepared =
            initialisations() > 0 && GetClassInfoExW(GetModuleHandleW(nullptr), kDialogClassName, &found);
        initialisations() = 0;
        return prepared;
    }
    static int WINAPI recordWide(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
        shown().push_back({caption ? caption : L"", text ? text : L"", takePrepared()});
        return reply();
    }
    static int WINAPI recordNarrow(HWND, LPCSTR text, LPCSTR caption, UINT) {
        const std::string c = caption ? caption : "";
        const std::string t = text ? text : "";
        shown().push_back({std::wstring(c.begin(), c.end()), std::wstring(t.begin(), t.end()), takePrepared()});
        return reply();
    }
    sys::ScopedSystemCall<decltype(&::MessageBoxW)> wide_;
    sys::ScopedSystemCall<decltype(&::MessageBoxA)> narrow_;
    sys::ScopedSystemCall<void(WINAPI*)()> controls_;
};

}  // namespace faults
