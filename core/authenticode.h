// What a code signature of a PE file says, read without a crypto library:
// the DER structure of the PKCS #7 signed data (the digest of the image that
// was signed, the signed content and the certificates' names) and the
// digest of the image as it is. Checking the signature itself is for the
// platform's crypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pe_layout.h"
#include "core/sha256.h"

namespace kvn::authenticode {

// One DER element: its tag, and where its value lies in the bytes it was read from.
struct DerElement {
    uint8_t tag = 0;
    size_t valueOffset = 0;
    size_t valueSize = 0;
    size_t end() const { return valueOffset + valueSize; }
};

// The element at offset; none when it runs past the bytes or is not DER
// (indefinite lengths, lengths of more than four bytes).
std::optional<DerElement> readDer(std::string_view bytes, size_t offset);

// SHA-256, the digest osslsigncode and signtool use by default.
constexpr const char* kSha256Oid = "2.16.840.1.101.3.4.2.1";

// The signed content of an Authenticode signature (SpcIndirectDataContent).
struct SignedImageDigest {
    std::string algorithmOid;  // dotted, such as kSha256Oid
    std::string digest;        // the digest of the image when it was signed
    // The content's value (without its tag and length): what the signer's
    // message-digest attribute is taken over.
    std::string content;
};

// Reads the digest out of PKCS #7 signed data; problem says what is missing.
std::optional<SignedImageDigest> signedImageDigest(std::string_view pkcs7, std::string& problem);

// The signatures nested in this one, each PKCS #7 signed data of its own: the
// values of the first signer's unsigned attribute 1.3.6.1.4.1.311.2.4.1, where
// a second signing of a signed file (a "dual" signature) puts them, in stored
// order. None for unreadable data.
std::vector<std::string> nestedSignatures(std::string_view pkcs7);

// An X.509 name (the DER of a Name) as text: its attributes in stored order,
// "CN=Example, O=Example Ltd, C=CH"; unknown attribute types by their OID.
std::string nameText(std::string_view nameDer);

// The Authenticode digest of the image as it is: every byte before the
// certificate table, except the PE checksum and the certificate table's
// data directory entry. certificateOffset is where the table starts.
std::optional<Sha256Digest> imageDigest(const ReadAt& readAt, uint64_t certificateOffset);

}  // namespace kvn::authenticode
