// Small PE images laid out as a stripped launcher is, for the kvnpack tests
// and fuzzing targets that need a stub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fakepe {

// Where the images' headers lie.
constexpr size_t kOptionalHeader = 0x40 + 24;
constexpr size_t kSectionTable = kOptionalHeader + 0xF0;

inline void put(std::string& image, size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A minimal PE image (AMD64, one or more sections of 0x200 raw bytes, the 16
// data directories, all empty) that ends with its last section, as a stripped
// launcher does.
inline std::string fakePe(int sections = 1) {
    constexpr size_t peHeader = 0x40;
    constexpr size_t optionalHeaderSize = 0xF0;
    constexpr size_t rawSize = 0x200;
    const size_t firstRaw = 0x200;
    std::string image(firstRaw + rawSize * sections, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put(image, 0x3C, peHeader, 4);
    image.replace(peHeader, 4, std::string("PE\0\0", 4));
    put(image, peHeader + 4, 0x8664, 2);                   // AMD64
    put(image, peHeader + 6, sections, 2);                 // NumberOfSections
    put(image, peHeader + 20, optionalHeaderSize, 2);      // SizeOfOptionalHeader
    put(image, peHeader + 22, 0x22, 2);                    // executable, large-address aware
    put(image, peHeader + 24, 0x20B, 2);                   // PE32+
    put(image, peHeader + 24 + 108, 16, 4);                // NumberOfRvaAndSizes: all data directories
    for (int s = 0; s < sections; ++s) {
        const size_t header = kSectionTable + 40 * static_cast<size_t>(s);
        image.replace(header, 5, s == 0 ? ".text" : ".data");
        put(image, header + 8, 0x10, 4);                        // VirtualSize
        put(image, header + 12, 0x1000 * (s + 1), 4);           // VirtualAddress
        put(image, header + 16, rawSize, 4);                    // SizeOfRawData
        put(image, header + 20, firstRaw + rawSize * s, 4);     // PointerToRawData
        image[firstRaw + rawSize * s] = static_cast<char>(0xC3);  // ret
    }
    return image;
}

// A PE image laid out as the launcher is: .text, .rsrc (an empty resource
// directory) and behind it .reloc (the base relocations, patterned bytes) or,
// for a layout that cannot be rewritten, .data. Sections are 0x1000 apart in
// memory and 0x200 in the file; the PE checksum is set.
inline std::string fakePeWithResources(bool relocationsLast = true) {
    std::string image = fakePe(3);
    image.resize(image.size() - 0x200 + 0x80);  // the relocations need less than a file-aligned block
    put(image, kOptionalHeader + 32, 0x1000, 4);  // SectionAlignment
    put(image, kOptionalHeader + 36, 0x200, 4);   // FileAlignment
    put(image, kOptionalHeader + 56, 0x4000, 4);  // SizeOfImage
    put(image, kOptionalHeader + 60, 0x200, 4);   // SizeOfHeaders
    put(image, kOptionalHeader + 64, 1, 4);       // CheckSum: set, so it is kept up to date
    put(image, kOptionalHeader + 112 + 8 * 2, 0x2000, 4);  // the resource directory
    put(image, kOptionalHeader + 112 + 8 * 2 + 4, 16, 4);
    image.replace(kSectionTable + 40, 5, ".rsrc");
    image.replace(kSectionTable + 80, 6, relocationsLast ? ".reloc" : ".data\0");
    put(image, kSectionTable + 40 + 8, 16, 4);
    put(image, kSectionTable + 80 + 8, 0x80, 4);
    put(image, kSectionTable + 80 + 16, 0x80, 4);
    image.replace(0x400, 16, std::string(16, '\0'));
    for (size_t i = 0; i < 0x80; ++i) image[0x600 + i] = static_cast<char>(i * 7 + 1);
    if (relocationsLast) {
        put(image, kOptionalHeader + 112 + 8 * 5, 0x3000, 4);
        put(image, kOptionalHeader + 112 + 8 * 5 + 4, 0x80, 4);
    }
    return image;
}

// Little-endian fields, and a field of section table entry `section` (8
// virtual size, 12 address, 16 raw size, 20 raw offset).
inline uint32_t get32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}
inline void set32(std::string& bytes, size_t offset, uint32_t value) { put(bytes, offset, value, 4); }
inline uint32_t sectionField(const std::string& image, int section, size_t field) {
    return get32(image, kSectionTable + 40 * static_cast<size_t>(section) + field);
}

// The image with a certificate table behind it: one WIN_CERTIFICATE of
// PKCS #7 signed data (revision 2.0, type 2), 8-byte aligned as signing tools
// place it, named by the image's data directory.
inline std::string withCertificateTable(std::string image, const std::string& pkcs7) {
    constexpr size_t certificateEntry = kOptionalHeader + 112 + 4 * 8;
    image.resize((image.size() + 7) / 8 * 8, '\0');
    const size_t offset = image.size();
    std::string header(8, '\0');
    put(header, 0, 8 + pkcs7.size(), 4);
    put(header, 4, 0x0200, 2);
    put(header, 6, 2, 2);
    image += header + pkcs7;
    image.resize((image.size() + 7) / 8 * 8, '\0');
    set32(image, certificateEntry, static_cast<uint32_t>(offset));
    set32(image, certificateEntry + 4, static_cast<uint32_t>(image.size() - offset));
    return image;
}

}  // namespace fakepe
