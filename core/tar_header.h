// The tar format of the shipped runtime archive as the launcher reads it:
// 512-byte header blocks of which only the name, the size, the type and the
// "ustar" magic count, GNU long names, and the checks that keep archive entry
// names below the directory they are extracted into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn::tar {

constexpr size_t kBlockSize = 512;
constexpr size_t kNameFieldSize = 100;
constexpr size_t kSizeFieldOffset = 124;
constexpr size_t kSizeFieldWidth = 12;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345;
constexpr size_t kPrefixFieldSize = 155;

constexpr char kRegularFile = '0';
constexpr char kDirectory = '5';
constexpr char kLongName = 'L';
constexpr char kLongLinkName = 'K';
constexpr char kPaxHeader = 'x';
constexpr char kPaxGlobalHeader = 'g';

// The "ustar" magic at offset 257, compared over its five bytes only.
bool hasUstarMagic(std::string_view block);

// The size field: leading blanks and zeros skipped, a NUL ends it, a blank
// after the first digit ends it. None when it holds a character that is not
// an octal digit or a value above 2^31 - 1, so that a negative or huge size
// never reaches the reader.
std::optional<int32_t> parseSize(std::string_view field);
std::optional<int32_t> entrySize(std::string_view block);

char entryType(std::string_view block);

// The name field up to its first NUL, at most 100 bytes, behind the prefix
// field and a '/' where a POSIX ustar header (magic "ustar" and a NUL) has
// one; every '/' turned into '\'. GNU headers use the prefix's bytes for
// other fields, so their prefix never counts.
std::string headerName(std::string_view block);

// Zero bytes behind an entry's data up to the next block boundary.
uint32_t paddingOf(int32_t size);

// A long name's data holds the name and usually its NUL; it must fit the
// launcher's name buffer of kTextCapacity with its terminator.
bool longNameFits(int32_t size);
// The long name as stored: the data up to its first NUL.
std::string longNameFrom(std::string_view data);

// Why an entry name may not be extracted; safe names stay below the target.
enum class NameProblem { none, empty, absolute, driveOrColon, parentComponent, deviceName };
NameProblem checkEntryName(std::string_view name);
const char* describe(NameProblem problem);

// The archive stretch of the progress bar: 100 + trunc(offset / total * 100)
// in single precision, kept within 100..200 also when the configured
// unpacked size is missing, zero or too small.
int archiveProgress(int64_t offset, int32_t total);

}  // namespace kvn::tar
