// The DataFile: the little-endian block appended behind the launcher's last
// PE section. This is the portable reader of its tables, shared by the
// launcher (over its own image file) and by kvnpack (inspect).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvn {

constexpr uint32_t kDataFileMagic = 0xE8E413D5u;
constexpr size_t kDataFileHeaderSize = 20;
// Every payload content byte is stored XORed with this mask.
constexpr unsigned char kPayloadMask = 0x6B;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes and returns how many arrived (fewer at the end or on error).
    virtual size_t read(void* buffer, size_t size) = 0;
    // Bytes between the current position and the end; bounds every length read.
    virtual uint64_t remaining() const = 0;
};

// Each failure names the reader that met it, as the launcher reports it.
enum class DataFileError { none, readShort, readInt, readLong, readString, readWString, magic };
const char* dataFileErrorText(DataFileError error);

struct DataFileHeader {
    uint32_t magic = 0;
    int32_t verify = 0;
    uint32_t checksum = 0;
    int64_t checkedLength = 0;
};

using ConfigTable = std::map<int32_t, std::string>;
using MessageTable = std::map<int32_t, std::u16string>;

struct LocaleBlockEntry {
    int32_t id;
    std::u16string text;
};

// Field readers over a source. A length that is negative or larger than what
// the source still holds is a record cut short: nothing is allocated for it.
class DataFileReader {
public:
    explicit DataFileReader(ByteSource& source) : source_(source) {}
    bool readInt16(int16_t& value);
    bool readInt32(int32_t& value);
    bool readInt64(int64_t& value);
    bool readString(std::string& value);
    // An odd byte length keeps its whole units; the last byte is dropped.
    bool readWideString(std::u16string& value);
    // Bytes that the last primitive read delivered.
    size_t lastCount() const { return lastCount_; }

private:
    bool readExactly(void* buffer, size_t size);
    ByteSource& source_;
    size_t lastCount_ = 0;
};

// The header: the magic number (checked first), the verify flag, the CRC-32
// and the length of the checked range.
DataFileError readDataFileHeader(DataFileReader& reader, DataFileHeader& header);

struct DataFileTables {
    DataFileHeader header;
    ConfigTable config;
    MessageTable messages;
    // Offset of the first payload record, relative to the DataFile's first byte.
    uint64_t payloadOffset = 0;
};

// Observes each failing read before the error is returned (the launcher logs
// the system's error code there).
using ReadFailureHook = std::function<void(DataFileError, size_t bytesRead)>;

// Observes each locale block's prefix, in file order, and whether it matched;
// the blocks themselves are not kept, however many the file holds.
using LocaleBlockHook = std::function<void(const std::string& prefix, bool matches)>;

// Reads the header and the tables. currentLocale is asked once, after the
// messages and before the locale blocks, which it selects by prefix.
DataFileError readDataFileTables(ByteSource& source, const std::function<std::string()>& currentLocale,
                                 DataFileTables& tables, const ReadFailureHook& onFailure = {},
                                 const LocaleBlockHook& onLocaleBlock = {});

// The base-10 conversion of a config value: leading blanks and a sign, digits
// up to the first non-digit, saturating at the 32-bit range; empty gives 0.
int32_t configValueToInt(const std::string& value);

// Payload names to extract: config key 2003 split at ";", at most config key
// 2002 of them, stopping at the first empty name.
std::vector<std::string> payloadNamesToExtract(const ConfigTable& config);

// A locale block applies when the locale name begins with its prefix.
bool localePrefixMatches(const std::string& prefix, const std::string& localeName);

}  // namespace kvn
