// The names that Windows takes for a device in any part of a path: opening
// "lib\nul.txt" or "COM1.log" reaches the device, never a file.
#pragma once

#include <string_view>

namespace kvn {

// Whether one part of a path (no separators) is a device name: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, CLOCK$, COM and LPT with a digit 0 to 9 or a
// superscript 1 to 3, in any case, with or without an extension and with
// trailing dots and blanks. The 8-bit form is ISO-8859-1 (so Windows-1252 for
// these characters: the superscripts are 0xB9, 0xB2 and 0xB3).
bool namesDevice(std::string_view part);
bool namesDevice(std::wstring_view part);

}  // namespace kvn
