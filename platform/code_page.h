// Conversions between UTF-16 and the code page of the system's file
// functions (ANSI, or OEM when the file functions are switched to it).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

UINT fileCodePage();

// failed is set when a character had no exact equivalent (or nothing converted).
std::string toFileCodePage(const std::wstring& text, bool& failed);

// The text as the file functions read it; none when the code page refuses it.
std::optional<std::wstring> fromFileCodePage(std::string_view text);

// The text as the system's 8-bit calls other than the file functions read it
// (named objects, for one); none when the code page refuses it.
std::optional<std::wstring> fromAnsiCodePage(std::string_view text);

// The text as the file functions read it, or widened byte for byte when the
// code page refuses it: configuration and option-file texts on their way to UTF-16.
std::wstring fileTextToWide(std::string_view text);

// Lower-cases A to Z through the UTF-16 form; unchanged when the way back loses characters.
std::string lowerCasePath(const std::string& path);
