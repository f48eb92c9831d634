// Paths and texts as kvnpack handles them: UTF-8 on every platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kvnpack::detail {

// Payload, archive and stub bytes move in blocks of this size: few, large calls.
constexpr size_t kIoBlockSize = size_t{1} << 20;

std::filesystem::path toPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& path);

// False on malformed UTF-8 (or, for Latin-1, a character beyond U+00FF).
bool utf8ToUtf16(const std::string& utf8, std::u16string& out);
bool utf8ToLatin1(const std::string& utf8, std::string& out);
std::string utf16ToUtf8(const std::u16string& text);
std::string latin1ToUtf8(const std::string& text);

// "<manifest>: <field>: <problem>", without the manifest when there is none.
std::string errorIn(const std::string& source, const std::string& field, const std::string& problem);

}  // namespace kvnpack::detail
