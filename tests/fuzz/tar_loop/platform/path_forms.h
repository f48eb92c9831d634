// Host stand-in: full paths, never reached by the reading loop.
#pragma once

#include <string>

enum class PathPart { whole, directory };
std::string fullPath(const std::string& path, PathPart part);
