#include "core/authenticode.h"

#include <algorithm>
#include <vector>

namespace kvn::authenticode {

namespace {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kExplicitZero = 0xA0;
constexpr const char* kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr uint8_t kImplicitOne = 0xA1;
// The unsigned attribute of a signer that holds further signatures.
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";

std::string oidText(std::string_view value) {
    std::string text;
    uint64_t arc = 0;
    bool first = true;
    for (unsigned char byte : value) {
        arc = (arc << 7) | (byte & 0x7F);
        if (byte & 0x80) continue;
        if (first) {
            const uint64_t top = arc < 80 ? arc / 40 : 2;
            text = std::to_string(top) + "." + std::to_string(arc - 40 * top);
            first = false;
        } else {
            text += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return text;
}

// Walks into nested elements: each step expects a tag and moves to the
// element's first child or to the next sibling.
class DerCursor {
public:
    DerCursor(std::string_view bytes, size_t offset, size_t end) : bytes_(bytes), offset_(offset), end_(end) {}
    explicit DerCursor(std::string_view bytes) : DerCursor(bytes, 0, bytes.size()) {}

    // The next element, which must have the tag; the cursor moves past it.
    std::optional<DerElement> next(uint8_t tag) {
        const auto element = readDer(bytes_.substr(0, end_), offset_);
        if (!element || element->tag != tag) return std::nullopt;
        offset_ = element->end();
        return element;
    }
    // A cursor over the children of the next element, which must have the tag.
    std::optional<DerCursor> enter(uint8_t tag) {
        const auto element = next(tag);
        if (!element) return std::nullopt;
        return DerCursor(bytes_, element->valueOffset, element->end());
    }
    std::string_view value(const DerElement& element) const {
        return bytes_.substr(element.valueOffset, element.valueSize);
    }
    bool atEnd() const { return offset_ >= end_; }
    // The next element whatever its tag; the cursor moves past it.
    std::optional<DerElement> next() {
        const auto element = readDer(bytes_.substr(0, end_), offset_);
        if (element) offset_ = element->end();
        return element;
    }
    // The element ahead, which stays ahead.
    std::optional<DerElement> peek() const { return readDer(bytes_.substr(0, end_), offset_); }
    std::string_view whole(const DerElement& element, size_t start) const {
        return bytes_.substr(start, element.end() - start);
    }
    size_t offset() const { return offset_; }

private:
    std::string_view bytes_;
    size_t offset_;
    size_t end_;
};

std::string utf8OfBmp(std::string_view value) {
    std::string out;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        const uint32_t unit = static_cast<uint32_t>(static_cast<unsigned char>(value[i]) << 8 |
                                                    static_cast<unsigned char>(value[i + 1]));
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

std::string attributeName(const std::string& oid) {
    const std::pair<const char*, const char*> names[] = {
        {"2.5.4.3", "CN"},  {"2.5.4.6", "C"},  {"2.5.4.7", "L"},  {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},  {"2.5.4.11", "OU"}, {"2.5.4.5", "serialNumber"}, {"1.2.840.113549.1.9.1", "emailAddress"},
    };
    for (const auto& [known, name] : names) {
        if (oid == known) return name;
    }
    return oid;
}

uint32_t get(const ReadAt& readAt, uint64_t offset, size_t width, bool& ok) {
    unsigned char bytes[4] = {};
    if (!readAt(offset, bytes, width)) ok = false;
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::optional<DerElement> readDer(std::string_view bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return std::nullopt;
    DerElement element;
    element.tag = static_cast<uint8_t>(bytes[offset]);
    size_t at = offset + 1;
    size_t length = static_cast<unsigned char>(bytes[at++]);
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        if (count == 0 || count > 4 || at + count > bytes.size()) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at++]);
    }
    if (length > bytes.size() - at) return std::nullopt;
    element.valueOffset = at;
    element.valueSize = length;
    return element;
}

std::optional<SignedImageDigest> signedImageDigest(std::string_view pkcs7, std::string& problem) {
    problem = "the signature is no PKCS #7 signed data";
    DerCursor top(pkcs7);
    auto contentInfo = top.enter(kSequence);
    if (!contentInfo) return std::nullopt;
    const auto type = contentInfo->next(kOid);
    if (!type || oidText(contentInfo->value(*type)) != kSignedDataOid) return std::nullopt;
    auto wrapper = contentInfo->enter(kExplicitZero);
    auto signedData = wrapper ? wrapper->enter(kSequence) : std::nullopt;
    if (!signedData || !signedData->next(kInteger) || !signedData->next(kSet)) return std::nullopt;
    auto encapsulated = signedData->enter(kSequence);
    const auto contentType = encapsulated ? encapsulated->next(kOid) : std::nullopt;
    problem = "the signed content is no Authenticode image digest";
    if (!contentType || oidText(encapsulated->value(*contentType)) != kIndirectDataOid) return std::nullopt;
    auto explicitContent = encapsulated->enter(kExplicitZero);
    if (!explicitContent) return std::nullopt;
    DerCursor contentCursor = *explicitContent;
    const auto content = contentCursor.next(kSequence);
    auto indirect = explicitContent->enter(kSequence);
    if (!content || !indirect || !indirect->next(kSequence)) return std::nullopt;
    auto digestInfo = indirect->enter(kSequence);
    auto algorithm = digestInfo ? digestInfo->enter(kSequence) : std::nullopt;
    const auto algorithmOid = algorithm ? algorithm->next(kOid) : std::nullopt;
    const auto digest = digestInfo ? digestInfo->next(kOctetString) : std::nullopt;
    if (!algorithmOid || !digest) return std::nullopt;
    problem.clear();
    return SignedImageDigest{oidText(algorithm->value(*algorithmOid)), std::string(digestInfo->value(*digest)),
                             std::string(pkcs7.substr(content->valueOffset, content->valueSize))};
}

std::vector<std::string> nestedSignatures(std::string_view pkcs7) {
    DerCursor top(pkcs7);
    auto contentInfo = top.enter(kSequence);
    const auto type = contentInfo ? contentInfo->next(kOid) : std::nullopt;
    if (!type || oidText(contentInfo->value(*type)) != kSignedDataOid) return {};
    auto wrapper = contentInfo->enter(kExplicitZero);
    auto signedData = wrapper ? wrapper->enter(kSequence) : std::nullopt;
    if (!signedData || !signedData->next(kInteger) || !signedData->next(kSet) || !signedData->next(kSequence)) return {};
    // The certificates ([0]) and revocation lists ([1]) may come before the signers.
    while (signedData->peek() && signedData->peek()->tag != kSet) signedData->next();
    auto signers = signedData->enter(kSet);
    auto signer = signers ? signers->enter(kSequence) : std::nullopt;
    if (!signer) return {};
    // Version, signer id, digest algorithm, signed attributes, signature
    // algorithm and signature value, then the unsigned attributes.
    while (signer->peek() && signer->peek()->tag != kImplicitOne) signer->next();
    auto attributes = signer->enter(kImplicitOne);
    std::vector<std::string> nested;
    while (attributes && !attributes->atEnd()) {
        auto attribute = attributes->enter(kSequence);
        const auto oid = attribute ? attribute->next(kOid) : std::nullopt;
        if (!oid) break;
        if (oidText(attribute->value(*oid)) != kNestedSignatureOid) continue;
        auto values = attribute->enter(kSet);
        while (values && !values->atEnd()) {
            const size_t start = values->offset();
            const auto value = values->next(kSequence);
            if (!value) break;
            nested.emplace_back(values->whole(*value, start));
        }
    }
    return nested;
}

std::string nameText(std::string_view nameDer) {
    DerCursor top(nameDer);
    auto name = top.enter(kSequence);
    if (!name) return "(unreadable name)";
    std::string text;
    while (!name->atEnd()) {
        auto relative = name->enter(kSet);
        if (!relative) return text.empty() ? "(unreadable name)" : text;
        while (!relative->atEnd()) {
            auto attribute = relative->enter(kSequence);
            const auto oid = attribute ? attribute->next(kOid) : std::nullopt;
            if (!oid) return text.empty() ? "(unreadable name)" : text;
            // Whatever string type follows: BMPString is UTF-16, the others are
            // taken as UTF-8 (PrintableString and IA5String are ASCII).
            std::optional<DerElement> string;
            for (uint8_t tag : {uint8_t{0x0C}, uint8_t{0x13}, uint8_t{0x16}, uint8_t{0x14}, uint8_t{0x1E}}) {
                DerCursor probe = *attribute;
                if ((string = probe.next(tag))) break;
            }
            if (!text.empty()) text += ", ";
            text += attributeName(oidText(attribute->value(*oid))) + "=";
            if (string) {
                const std::string_view bytes = attribute->value(*string);
                text += string->tag == 0x1E ? utf8OfBmp(bytes) : std::string(bytes);
            }
        }
    }
    return text;
}

std::optional<Sha256Digest> imageDigest(const ReadAt& readAt, uint64_t certificateOffset) {
    const PeLayout layout = readPeLayout(readAt);
    if (layout.failed != PeField::done) return std::nullopt;
    const uint64_t optionalHeader = uint64_t{layout.peOffset} + 24;
    bool ok = true;
    const uint32_t magic = get(readAt, optionalHeader, 2, ok);
    if (!ok || (magic != 0x10B && magic != 0x20B)) return std::nullopt;
    const uint64_t checksumField = optionalHeader + 64;
    const uint64_t certificateEntry = optionalHeader + (magic == 0x20B ? 144 : 128);
    if (certificateEntry + 8 > certificateOffset) return std::nullopt;
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, checksumField}, {checksumField + 4, certificateEntry}, {certificateEntry + 8, certificateOffset}};
    Sha256 hash;
    std::vector<char> buffer(size_t{1} << 20);
    for (const auto& [from, to] : ranges) {
        for (uint64_t at = from; at < to;) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            if (!readAt(at, buffer.data(), part)) return std::nullopt;
            hash.update(buffer.data(), part);
            at += part;
        }
    }
    return hash.finish();
}

}  // namespace kvn::authenticode
