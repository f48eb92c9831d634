// Formatted output with the Windows conventions for wide formats: "%s" takes
// a UTF-16 text, "%S" an 8-bit one, "%c"/"%C" likewise, and "%I64d" a 64-bit
// integer. Standard C reads "%s" and "%S" the other way round, so the
// launcher formats its log lines and messages here and not through printf.
#pragma once

#include <cstdarg>
#include <string>

#include "core/narrow_text.h"

namespace kvn {

// Turns an 8-bit text (the bytes of one argument) into wide text.
using NarrowDecoder = std::wstring (*)(const char* text, size_t length);

std::wstring formatWindowsStyleV(NarrowDecoder decode, const wchar_t* format, va_list args);
std::wstring formatWindowsStyle(NarrowDecoder decode, const wchar_t* format, ...);

}  // namespace kvn
