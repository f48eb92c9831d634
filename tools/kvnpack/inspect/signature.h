// The signer of a code signature, checked with the platform's crypto: OpenSSL
// on the host, the system's message functions in the Windows build.
#pragma once

#include <string>

#include "files/status.h"

namespace kvnpack::detail {

struct SignerCheck {
    // The DER of the signing certificate's subject and issuer names.
    std::string subject;
    std::string issuer;
    // Whether the signer's signature holds over the signed content (and its
    // message-digest attribute matches that content). The certificate's
    // chain of trust is not judged: that is for the machine that runs it.
    bool signatureHolds = false;
};

// Reads PKCS #7 signed data; content is the value of its signed content, the
// bytes the signer's message digest is taken over.
Status checkSigner(const std::string& pkcs7, const std::string& content, SignerCheck& check);

}  // namespace kvnpack::detail
