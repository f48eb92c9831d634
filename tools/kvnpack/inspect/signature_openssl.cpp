#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "inspect/signature.h"

namespace kvnpack::detail {

namespace {

struct FreePkcs7 {
    void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};
struct FreeBioChain {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct FreeSigners {
    void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};

std::string der(const X509_NAME* name) {
    unsigned char* bytes = nullptr;
    const int size = i2d_X509_NAME(name, &bytes);
    if (size <= 0) return "";
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    return out;
}

}  // namespace

Status checkSigner(const std::string& pkcs7, const std::string& content, SignerCheck& check) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pkcs7.data());
    std::unique_ptr<PKCS7, FreePkcs7> message(d2i_PKCS7(nullptr, &bytes, static_cast<long>(pkcs7.size())));
    if (!message || !PKCS7_type_is_signed(message.get())) return {"the signature is no PKCS #7 signed data"};
    std::unique_ptr<STACK_OF(X509), FreeSigners> signers(PKCS7_get0_signers(message.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) < 1) {
        ERR_clear_error();
        return {"the signature carries no certificate of its signer"};
    }
    X509* signer = sk_X509_value(signers.get(), 0);
    check.subject = der(X509_get_subject_name(signer));
    check.issuer = der(X509_get_issuer_name(signer));
    // The content reaches PKCS7_verify through a buffer: given a memory BIO
    // it makes a copy of its own, which it leaks when it cannot set up the
    // digests (an unknown digest algorithm, for one).
    std::unique_ptr<BIO, FreeBioChain> data(BIO_new(BIO_f_buffer()));
    BIO* source = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    if (data && source) {
        BIO_push(data.get(), source);
    } else {
        BIO_free(source);
        data.reset();
    }
    // The certificate is checked against the signature only, not against a trust store.
    check.signatureHolds =
        data && PKCS7_verify(message.get(), nullptr, nullptr, data.get(), nullptr, PKCS7_NOVERIFY) == 1;
    ERR_clear_error();
    return {};
}

}  // namespace kvnpack::detail
