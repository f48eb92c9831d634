// Host stand-in: the file code page's texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::optional<std::wstring> fromFileCodePage(std::string_view text);
