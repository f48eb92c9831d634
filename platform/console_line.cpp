#include "platform/console_line.h"

#include <windows.h>

#include <cstdio>

#include "platform/run_flags.h"
#include "platform/system_calls.h"

void writeConsoleLine(const std::string& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (runFlags().consoleAttached && output != nullptr && output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        sys::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        sys::FlushFileBuffers(output);
        return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}
