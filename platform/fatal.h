// User-facing errors and the single exit path.
#pragma once

#include <windows.h>

#include <string>

void showText(const std::wstring& text);
void showMessage(int id, const wchar_t* argument);
void showMessageA(int id, const char* argument);

[[noreturn]] void fatalError(const wchar_t* text);
[[noreturn]] void fatalMessage(int id);
[[noreturn]] void fatalMessageW(int id, const wchar_t* argument);
[[noreturn]] void fatalMessageA(int id, const char* argument);
// Message 1009 with a short decimal code.
[[noreturn]] void fatalInternalError(int code);
[[noreturn]] void exitLauncher(int code);

void setMessageOwner(HWND window);
