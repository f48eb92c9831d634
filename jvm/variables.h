// Placeholders in configured texts and option lines replaced by the places
// they name: the launcher's directory, the extraction directory, the loaded
// runtime's home, the user's temporary directory and the environment
// variables.
#pragma once

#include <cstddef>
#include <string>

#include "core/narrow_text.h"

// Whether UTF-16 text takes the 8-bit forms of the launcher directory and the
// user's temporary directory (the forms that survive the file code page) or
// their true UTF-16 forms.
enum class EightBitForms { no, yes };

// The text is one of the launcher's 6000-character texts (an option-file line
// has a capacity of its own). Returns false when an expansion would have made
// it longer: the text then ends at the buffer's end, nothing more is
// replaced, and the error is logged.
bool expandVariables(std::string& text);
bool expandVariablesWide(std::wstring& text, EightBitForms forms, size_t capacity = kvn::kTextCapacity);
