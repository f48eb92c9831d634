// The value buffer of the registry natives: how its bytes become texts and
// how texts become its bytes. The registry hands back exactly the bytes that
// were stored, so a text may lack its terminator or hold NUL units, and
// nothing here reads beyond the size the registry reported.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kvn {

// The one buffer a value is read into or written from.
constexpr std::size_t kRegistryValueBufferBytes = 100000;
constexpr std::size_t kRegistryValueBufferUnits = kRegistryValueBufferBytes / 2;

// Where one text lies in a buffer of UTF-16 units.
struct UnitSpan {
    std::size_t offset;
    std::size_t length;
};

// The text of a REG_SZ or REG_EXPAND_SZ value of byteSize bytes: all whole
// units but one trailing terminator; embedded NULs stay.
std::size_t registryStringLength(const char16_t* units, std::size_t byteSize);

// The texts of a REG_MULTI_SZ value of byteSize bytes, each ending at its
// terminator or at the end of the data, whichever comes first; the list's
// own closing terminator gives no text.
std::vector<UnitSpan> registryMultiStringTexts(const char16_t* units, std::size_t byteSize);

// Writes text and its terminator into a buffer of capacityUnits units and
// gives the byte size to store; none when they do not fit.
std::optional<std::size_t> writeRegistryString(std::u16string_view text, char16_t* buffer,
                                               std::size_t capacityUnits);

// Writes each text with its terminator and the closing terminator; none when
// a text is empty (the list would end there), holds a NUL (it would read
// back as two texts or end the list) or the list does not fit.
std::optional<std::size_t> writeRegistryMultiString(const std::vector<std::u16string_view>& texts,
                                                    char16_t* buffer, std::size_t capacityUnits);

}  // namespace kvn
