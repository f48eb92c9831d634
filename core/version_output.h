// What a Java runtime prints for "-version": the version on the first line
// of its standard error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// The longest first line the launcher reads, line end included.
constexpr size_t kVersionLineLength = 99;

// The first line of the output: up to and including its first line feed, at
// most kVersionLineLength characters.
std::string_view firstOutputLine(std::string_view output);

// The version behind `java version "` or `openjdk version "`, up to the next
// double quote; without one, the rest of the line less its trailing carriage
// returns and line feeds. None for any other line and for an empty version.
std::optional<std::string> versionFromFirstLine(std::string_view line);

}  // namespace kvn
