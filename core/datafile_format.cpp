#include "core/datafile_format.h"

#include "core/config_ids.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace kvn {

const char* dataFileErrorText(DataFileError error) {
    switch (error) {
    case DataFileError::none: return "";
    case DataFileError::readShort: return "Internal Error: readShort";
    case DataFileError::readInt: return "Internal Error: readInt";
    case DataFileError::readLong: return "Internal Error: readLong";
    case DataFileError::readString: return "Internal Error: readString";
    case DataFileError::readWString: return "Internal Error: readWString";
    case DataFileError::magic: return "Internal Error: magic";
    }
    return "Internal Error";
}

// Loops because a source may deliver less than asked without being at its end; only a read of 0
// bytes stops it early. A size of 0 succeeds without touching the source.
bool DataFileReader::readExactly(void* buffer, size_t size) {
    size_t total = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (total < size) {
        size_t got = source_.read(bytes + total, size - total);
        if (got == 0) break;
        total += got;
    }
    // Stored on failure too, so the hook can report, for example, 3 of 4 bytes.
    lastCount_ = total;
    return total == size;
}

namespace {
// Starts at the last byte, so the result does not depend on the host's byte order: D5 13 E4 E8
// becomes 0xE8E413D5.
uint64_t fromLittleEndian(const unsigned char* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}
}  // namespace

bool DataFileReader::readInt16(int16_t& value) {
    unsigned char bytes[2];
    if (!readExactly(bytes, sizeof bytes)) return false;
    value = static_cast<int16_t>(fromLittleEndian(bytes, sizeof bytes));
    return true;
}

bool DataFileReader::readInt32(int32_t& value) {
    unsigned char bytes[4];
    if (!readExactly(bytes, sizeof bytes)) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(fromLittleEndian(bytes, sizeof bytes)));
    return true;
}

bool DataFileReader::readInt64(int64_t& value) {
    unsigned char bytes[8];
    if (!readExactly(bytes, sizeof bytes)) return false;
    value = static_cast<int64_t>(fromLittleEndian(bytes, sizeof bytes));
    return true;
}

bool DataFileReader::readString(std::string& value) {
    int32_t length = 0;
    if (!readInt32(length)) return false;
    // Must precede the allocation, since the length comes from the file and could ask for up to 2
    // GB. After a rejection here lastCount is 4, the bytes of the length itself.
    if (length < 0 || static_cast<uint64_t>(length) > source_.remaining()) return false;
    value.assign(static_cast<size_t>(length), '\0');
    return readExactly(value.data(), value.size());
}

bool DataFileReader::readWideString(std::u16string& value) {
    int32_t length = 0;
    if (!readInt32(length)) return false;
    if (length < 0 || static_cast<uint64_t>(length) > source_.remaining()) return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!readExactly(bytes.data(), bytes.size())) return false;
    // The stored length counts bytes, not units: 6 gives three units. With 7, all seven bytes have
    // been consumed, so the next field still starts at the right place.
    value.resize(bytes.size() / 2);
    for (size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return true;
}

DataFileError readDataFileHeader(DataFileReader& reader, DataFileHeader& header) {
    int32_t magic = 0;
    if (!reader.readInt32(magic)) return DataFileError::readInt;
    header.magic = static_cast<uint32_t>(magic);
    if (header.magic != kDataFileMagic) return DataFileError::magic;
    int32_t checksum = 0;
    // verify and the checksum are only stored here; this reader does not compare them with the
    // content.
    if (!reader.readInt32(header.verify) || !reader.readInt32(checksum)) return DataFileError::readInt;
    header.checksum = static_cast<uint32_t>(checksum);
    if (!reader.readInt64(header.checkedLength)) return DataFileError::readLong;
    return DataFileError::none;
}

DataFileError readDataFileTables(ByteSource& source, const std::function<std::string()>& currentLocale,
                                 DataFileTables& tables, const ReadFailureHook& onFailure,
                                 const LocaleBlockHook& onLocaleBlock) {
    DataFileReader reader(source);
    uint64_t size = source.remaining();
    auto fail = [&](DataFileError error) {
        if (onFailure) onFailure(error, reader.lastCount());
        return error;
    };

    if (DataFileError error = readDataFileHeader(reader, tables.header); error != DataFileError::none) {
        return fail(error);
    }

    int32_t count = 0;
    if (!reader.readInt32(count) || count < 0) return fail(DataFileError::readInt);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        std::string text;
        if (!reader.readInt32(id)) return fail(DataFileError::readInt);
        if (!reader.readString(text)) return fail(DataFileError::readString);
        tables.config[id] = std::move(text);
    }

    if (!reader.readInt32(count) || count < 0) return fail(DataFileError::readInt);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        std::u16string text;
        if (!reader.readInt32(id)) return fail(DataFileError::readInt);
        if (!reader.readWideString(text)) return fail(DataFileError::readWString);
        tables.messages[id] = std::move(text);
    }

    const std::string locale = currentLocale ? currentLocale() : std::string("en");

    if (!reader.readInt32(count) || count < 0) return fail(DataFileError::readInt);
    for (int32_t block = 0; block < count; ++block) {
        std::string prefix;
        if (!reader.readString(prefix)) return fail(DataFileError::readString);
        const bool matches = localePrefixMatches(prefix, locale);
        if (onLocaleBlock) onLocaleBlock(prefix, matches);
        int32_t entries = 0;
        if (!reader.readInt32(entries) || entries < 0) return fail(DataFileError::readInt);
        for (int32_t i = 0; i < entries; ++i) {
            int32_t id = 0;
            std::u16string text;
            if (!reader.readInt32(id)) return fail(DataFileError::readInt);
            if (!reader.readWideString(text)) return fail(DataFileError::readWString);
            if (matches) tables.messages[id] = std::move(text);
        }
    }
    tables.payloadOffset = size - source.remaining();
    return DataFileError::none;
}

int32_t configValueToInt(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    int64_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        // Stopping just past 2147483648 keeps the 64-bit magnitude from overflowing, however many
        // digits follow.
        if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) break;
    }
    // The negative range reaches one further: a magnitude of 2147483648 gives INT32_MIN here but
    // INT32_MAX without the sign.
    if (negative) return magnitude > static_cast<int64_t>(INT32_MAX) ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

std::vector<std::string> payloadNamesToExtract(const ConfigTable& config) {
    std::vector<std::string> names;
    auto countIt = config.find(config::payloadCount);
    auto namesIt = config.find(config::payloadNames);
    if (countIt == config.end() || namesIt == config.end()) return names;
    const int32_t count = configValueToInt(countIt->second);
    const std::string& list = namesIt->second;
    size_t start = 0;
    // A zero or negative count yields no names. A trailing ";" is harmless, as "a;b;" leaves start
    // at the end of the list.
    while (static_cast<int32_t>(names.size()) < count && start < list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end == start) break;
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The comparison is case-sensitive, and an empty prefix matches every locale.
bool localePrefixMatches(const std::string& prefix, const std::string& localeName) {
    return localeName.compare(0, prefix.size(), prefix) == 0 && localeName.size() >= prefix.size();
}

}  // namespace kvn
