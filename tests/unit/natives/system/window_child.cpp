// The child process of the process and window tests. Each argument makes
// one top-level window:
//   v=Title  a visible window with that title ("v=" leaves it untitled)
//   h=Title  a hidden window with that title
//   o=Title  a visible window owned by the first window
// "--stubborn" makes the windows ignore WM_CLOSE. Without window arguments
// the process has no window at all. Whatever happens, it ends after two
// minutes, so a failed test leaves nothing running.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT kLifetimeMilliseconds = 120000;
bool stubborn = false;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        if (!stubborn) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"KvnTestChildWindow";
    RegisterClassW(&windowClass);
    HWND first = nullptr;
    for (int index = 1; index < count; ++index) {
        const std::wstring argument = arguments[index];
        if (argument == L"--stubborn") {
            stubborn = true;
            continue;
        }
        if (argument.size() < 2 || argument[1] != L'=') continue;
        const std::wstring title = argument.substr(2);
        const wchar_t kind = argument[0];
        const DWORD style = WS_OVERLAPPEDWINDOW | (kind == L'h' ? 0 : WS_VISIBLE);
        HWND owner = kind == L'o' ? first : nullptr;
        HWND window = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), style, 10, 10, 200, 100, owner,
                                      nullptr, instance, nullptr);
        if (!first) first = window;
    }
    LocalFree(arguments);
    if (!first) {
        Sleep(kLifetimeMilliseconds);
        return 0;
    }
    SetTimer(nullptr, kLifetimeTimer, kLifetimeMilliseconds, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) break;
        DispatchMessageW(&message);
    }
    return 0;
}
