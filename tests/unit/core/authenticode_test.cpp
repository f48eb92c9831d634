// The DER reading behind the signature report: names as text, and signed
// data that is cut short or of another kind refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/authenticode.h"

namespace {

using kvn::authenticode::nameText;
using kvn::authenticode::readDer;
using kvn::authenticode::signedImageDigest;

std::string der(uint8_t tag, const std::string& value) {
    std::string out(1, static_cast<char>(tag));
    if (value.size() < 0x80) {
        out += static_cast<char>(value.size());
    } else {
        out += '\x82';
        out += static_cast<char>(value.size() >> 8);
        out += static_cast<char>(value.size() & 0xFF);
    }
    return out + value;
}
std::string sequence(const std::vector<std::string>& items) {
    std::string value;
    for (const auto& item : items) value += item;
    return der(0x30, value);
}
// 2.5.4.x, the attribute types of X.500 names.
std::string attribute(uint8_t type, uint8_t stringTag, const std::string& text) {
    return sequence({der(0x06, std::string("\x55\x04", 2) + static_cast<char>(type)), der(stringTag, text)});
}
std::string name(const std::vector<std::vector<std::string>>& rdns) {
    std::vector<std::string> sets;
    for (const auto& rdn : rdns) {
        std::string value;
        for (const auto& a : rdn) value += a;
        sets.push_back(der(0x31, value));
    }
    return sequence(sets);
}

TEST(SignatureNames, AttributesReadInStoredOrder) {
    struct Case {
        const char* what;
        std::string der;
        const char* text;
    };
    const std::string email = sequence({der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01"), der(0x16, "a@example.com")});
    const std::string unknown = sequence({der(0x06, "\x2B\x06\x01\x04\x01\x82\x37\x3C\x02\x01\x03"), der(0x13, "CH")});
    const Case cases[] = {
        {"UTF-8 and printable strings", name({{attribute(3, 0x0C, "Gr\xC3\xB6\xC3\x9F" "e Signer")}, {attribute(10, 0x13, "Example Ltd")}, {attribute(6, 0x13, "CH")}}),
         "CN=Gr\xC3\xB6\xC3\x9F" "e Signer, O=Example Ltd, C=CH"},
        {"a BMP string", name({{attribute(3, 0x1E, std::string("\0A\0\xE9", 4))}}), "CN=A\xC3\xA9"},
        {"several attributes in one set", name({{attribute(11, 0x0C, "Build"), attribute(8, 0x0C, "Bern")}}), "OU=Build, ST=Bern"},
        {"an e-mail address and an unknown type", name({{email}, {unknown}}), "emailAddress=a@example.com, 1.3.6.1.4.1.311.60.2.1.3=CH"},
        {"a long value", name({{attribute(3, 0x0C, std::string(300, 'x'))}}), nullptr},
        {"an empty name", sequence({}), ""},
        {"not a name", der(0x04, "xx"), "(unreadable name)"},
        {"cut short", name({{attribute(3, 0x0C, "Example")}}).substr(0, 9), "(unreadable name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameText(c.der), c.text ? std::string(c.text) : "CN=" + std::string(300, 'x'));
    }
}

TEST(SignatureNames, LengthsThatRunPastTheBytesAreRefused) {
    const std::string cases[] = {
        std::string("\x30\x05\x01", 3),          // five bytes promised, one there
        std::string("\x30\x80\x00\x00", 4),      // an indefinite length is not DER
        std::string("\x30\x85\x01\x00\x00\x00\x00", 7),  // a length of five bytes
        std::string("\x30\x84\xFF\xFF\xFF\xFF", 6),
        std::string("\x30", 1),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_FALSE(readDer(bytes, 0));
    }
    const auto element = readDer(std::string("\x04\x02xy", 4), 0);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->valueOffset, 2u);
    EXPECT_EQ(element->valueSize, 2u);
}

TEST(SignatureNames, SignedDataOfAnotherKindSaysWhy) {
    const std::string signedDataOid = der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02");
    const std::string dataOid = der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01");
    const auto signedData = [&](const std::string& content) {
        return sequence({signedDataOid, der(0xA0, sequence({der(0x02, "\x01"), der(0x31, ""), content}))});
    };
    struct Case {
        const char* what;
        std::string pkcs7;
        const char* problem;
    };
    const Case cases[] = {
        {"random bytes", "not DER at all", "the signature is no PKCS #7 signed data"},
        {"another content type", sequence({dataOid, der(0xA0, "")}), "the signature is no PKCS #7 signed data"},
        {"plain data signed", signedData(sequence({dataOid, der(0xA0, der(0x04, "x"))})),
         "the signed content is no Authenticode image digest"},
        {"signed data cut short", signedData("").substr(0, 12), "the signature is no PKCS #7 signed data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_FALSE(signedImageDigest(c.pkcs7, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
