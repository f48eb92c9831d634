// The launcher's command-line splitter: blanks separate, double or single
// quotes group, nothing escapes.
#pragma once

#include <string>
#include <vector>

// Appends the arguments of text to list. A quoted part runs to the next
// quote of the same kind (or the end of the text), and the text before the
// opening quote belongs to the same argument; an empty quoted pair is an
// empty argument. Backslashes are ordinary characters.
void splitCommandLine(const std::wstring& text, std::vector<std::wstring>& list);
