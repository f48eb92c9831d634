// Host stand-in: a fatal end of the run ends the input (an exception that the target catches).
#pragma once

[[noreturn]] void fatalError(const wchar_t* text);
[[noreturn]] void fatalMessage(int id);
