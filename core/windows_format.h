// Formatted output with the Windows conventions for wide formats: "%s" takes
// a UTF-16 text, "%S" an 8-bit one, "%c"/"%C" likewise, and "%I64d" a 64-bit
// integer. Standard C reads "%s" and "%S" the other way round, so the
// launcher formats its log lines and messages here and not through printf.
#pragma once

#include <cstdarg>
#include <string>

#include "core/narrow_text.h"

namespace kvn {

// Widths and precisions (digits or "*") above this count as this: a
// conversion never pads or reads without bound, whatever its format.
constexpr int kFormatFieldLimit = 4095;
// One number is formatted into a buffer of this many units; a conversion
// wider than the buffer keeps what fits (the C libraries disagree on what
// they return for a cut conversion, so only the written units count).
constexpr size_t kNumberConversionCapacity = 512;

// Turns an 8-bit text (the bytes of one argument) into wide text.
using NarrowDecoder = std::wstring (*)(const char* text, size_t length);

std::wstring formatWindowsStyleV(NarrowDecoder decode, const wchar_t* format, va_list args);
std::wstring formatWindowsStyle(NarrowDecoder decode, const wchar_t* format, ...);

}  // namespace kvn
