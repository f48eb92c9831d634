#include <windows.h>
#include <wincrypt.h>

#include "inspect/signature.h"

namespace kvnpack::detail {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct Message {
    HCRYPTMSG handle = nullptr;
    ~Message() {
        if (handle) CryptMsgClose(handle);
    }
};
struct Store {
    HCERTSTORE handle = nullptr;
    ~Store() {
        if (handle) CertCloseStore(handle, 0);
    }
};
struct Certificate {
    PCCERT_CONTEXT context = nullptr;
    ~Certificate() {
        if (context) CertFreeCertificateContext(context);
    }
};

std::string bytesOf(const CERT_NAME_BLOB& blob) { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }

}  // namespace

// The system decodes the signed content itself; content is the same bytes.
Status checkSigner(const std::string& pkcs7, const std::string&, SignerCheck& check) {
    Message message;
    message.handle = CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr);
    if (!message.handle ||
        !CryptMsgUpdate(message.handle, reinterpret_cast<const BYTE*>(pkcs7.data()), static_cast<DWORD>(pkcs7.size()), TRUE)) {
        return {"the signature is no PKCS #7 signed data"};
    }
    DWORD size = 0;
    if (!CryptMsgGetParam(message.handle, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0) {
        return {"the signature names no signer"};
    }
    std::string signerInfo(size, '\0');
    if (!CryptMsgGetParam(message.handle, CMSG_SIGNER_CERT_INFO_PARAM, 0, signerInfo.data(), &size)) {
        return {"the signature names no signer"};
    }
    Store store;
    store.handle = CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.handle);
    Certificate signer;
    if (store.handle) {
        signer.context = CertGetSubjectCertificateFromStore(store.handle, kEncoding,
                                                            reinterpret_cast<PCERT_INFO>(signerInfo.data()));
    }
    if (!signer.context) return {"the signature carries no certificate of its signer"};
    check.subject = bytesOf(signer.context->pCertInfo->Subject);
    check.issuer = bytesOf(signer.context->pCertInfo->Issuer);
    check.signatureHolds =
        CryptMsgControl(message.handle, 0, CMSG_CTRL_VERIFY_SIGNATURE, signer.context->pCertInfo) != FALSE;
    return {};
}

}  // namespace kvnpack::detail
