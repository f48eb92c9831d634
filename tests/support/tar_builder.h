// Runtime archives for tests: tar bytes laid out block by block (ustar
// headers, GNU long names, any type or size field a test wants, cut or
// damaged on purpose) and gzip-compressed with zlib.
#pragma once

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/gzip_members.h"
#include "win_test_support.h"

namespace tartest {

constexpr size_t kBlock = 512;

inline std::string octal(uint64_t value, size_t width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    return text;
}

struct Header {
    Header(std::string entryName, char entryType = '0', std::string storedSize = {}, std::string storedMagic = "ustar",
           std::string storedPrefix = {})
        : name(std::move(entryName)),
          type(entryType),
          sizeField(std::move(storedSize)),
          magic(std::move(storedMagic)),
          prefix(std::move(storedPrefix)) {}
    std::string name;
    char type;
    std::string sizeField;  // as stored; empty: the data length in octal
    std::string magic;      // five bytes at 257; "" leaves them zero
    std::string prefix;     // the ustar prefix at 345, at most 155 bytes
};

// Writes text at offset without changing the block's size.
inline void put(std::string& block, size_t offset, const std::string& text, size_t width) {
    block.replace(offset, std::min(text.size(), width), text.substr(0, width));
}

inline std::string headerBlock(const Header& h, size_t dataLength) {
    std::string block(kBlock, '\0');
    put(block, 0, h.name, 100);
    put(block, 100, "0000644", 7);
    put(block, 108, "0000000", 7);
    put(block, 116, "0000000", 7);
    put(block, 124, h.sizeField.empty() ? octal(dataLength, 12) : h.sizeField, 12);
    put(block, 345, h.prefix, 155);
    put(block, 136, octal(0, 12), 11);
    block[156] = h.type;
    if (!h.magic.empty()) {
        put(block, 257, h.magic, 6);
        put(block, 263, "00", 2);
    }
    // The reader ignores the checksum; GNU tar reads these archives too.
    put(block, 148, "        ", 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    put(block, 148, octal(sum, 7), 6);
    block[154] = '\0';
    return block;
}

// "length keyword=value\n", the length counting its own digits.
inline std::string paxRecord(const std::string& keyword, const std::string& value) {
    const std::string record = " " + keyword + "=" + value + "\n";
    size_t length = record.size() + 1;
    while (std::to_string(length).size() + record.size() != length) ++length;
    return std::to_string(length) + record;
}

inline std::string padded(const std::string& data) {
    std::string out = data;
    out.resize((data.size() + kBlock - 1) / kBlock * kBlock, '\0');
    return out;
}

class TarBuilder {
public:
    TarBuilder& entry(const Header& header, const std::string& data = {}) {
        bytes_ += headerBlock(header, data.size()) + padded(data);
        return *this;
    }
    TarBuilder& file(const std::string& name, const std::string& data) { return entry({name, '0'}, data); }
    TarBuilder& directory(const std::string& name) { return entry({name, '5'}); }
    // GNU's form: a "././@LongLink" entry holding the name and its NUL, then
    // the real header with the name cut to 100 bytes.
    TarBuilder& longFile(const std::string& name, const std::string& data, char type = '0') {
        entry({"././@LongLink", 'L'}, name + '\0');
        return entry({name.substr(0, 100), type}, data);
    }
    // The POSIX form: a pax header whose "path" record names the entry.
    TarBuilder& paxFile(const std::string& name, const std::string& data, char type = '0') {
        entry({"./PaxHeaders/" + name.substr(0, 60), 'x'}, paxRecord("path", name));
        return entry({name.substr(0, 100), type}, data);
    }
    TarBuilder& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    TarBuilder& end() {
        bytes_ += std::string(2 * kBlock, '\0');
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Every file and directory below directory, named prefix + its relative path
// with "/" separators.
inline void addTree(TarBuilder& tar, const std::wstring& directory, const std::string& prefix = "") {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list " + testsupport::utf8(directory));
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string entry = prefix + testsupport::ansi(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tar.directory(entry + "/");
            addTree(tar, directory + L"\\" + name, entry + "/");
        } else {
            tar.file(entry, testsupport::readFile(directory + L"\\" + name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Deflates bytes with zlib's window bits: 15 + 16 for a gzip member with
// its header and trailer, -15 for a raw stream.
inline std::string deflated(const std::string& bytes, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

inline std::string gzip(const std::string& bytes) { return deflated(bytes, 15 + 16); }

// A raw deflate stream of bytes, for members whose headers a test writes.
inline std::string rawDeflate(const std::string& bytes) { return deflated(bytes, -15); }

// The archive's members (each one's deflate data and trailer, its gzip
// header left out) and the index that describes them.
struct IndexedArchive {
    std::vector<std::string> bodies;
    std::vector<kvn::gzip::Member> members;
};

// The bytes of the members behind the index given, which may lie: the first
// member's header carries it, the others have plain headers.
inline std::string withIndex(const IndexedArchive& archive, const std::vector<kvn::gzip::Member>& index) {
    std::string bytes = kvn::gzip::indexedMemberHeader(index);
    for (size_t i = 0; i < archive.bodies.size(); ++i) {
        if (i > 0) bytes += kvn::gzip::plainMemberHeader();
        bytes += archive.bodies[i];
    }
    return bytes;
}

// The tar bytes as independent gzip members cut at the given offsets (the
// first at 0), each with the first entry given for it.
inline IndexedArchive gzipMembers(const std::string& tar, const std::vector<size_t>& cuts,
                                  const std::vector<uint32_t>& firstEntries) {
    IndexedArchive archive;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const size_t end = i + 1 < cuts.size() ? cuts[i + 1] : tar.size();
        const std::string part = tar.substr(cuts[i], end - cuts[i]);
        std::string body = rawDeflate(part);
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(part.data()),
                                static_cast<uInt>(part.size()));
        for (int b = 0; b < 4; ++b) body.push_back(static_cast<char>((crc >> (8 * b)) & 0xff));
        for (int b = 0; b < 4; ++b) body.push_back(static_cast<char>((part.size() >> (8 * b)) & 0xff));
        const uint64_t header = i == 0 ? kvn::gzip::indexedHeaderSize(cuts.size()) : kvn::gzip::kFixedHeaderSize;
        archive.members.push_back({header + body.size(), part.size(), firstEntries[i]});
        archive.bodies.push_back(std::move(body));
    }
    return archive;
}

}  // namespace tartest
