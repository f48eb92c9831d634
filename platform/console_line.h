// Lines for a user who started the launcher from a console.
#pragma once

#include <string>

// 8-bit text that carries its own line end: to the standard output of the
// attached console when there is one, else through the runtime library's
// standard output; flushed either way.
void writeConsoleLine(const std::string& text);
