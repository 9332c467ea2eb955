// crypto::CSslPemSet: the PEM text of one TLS identity, a certificate and its private key in
// either order, as the TLS traffic crypter takes it. Carried between processes as the Base64
// of the PEM text; named by the SHA-1 thumbprint of its certificate:
//
//   auto set = crypto::CSslPemSet::FromBase64(text);
//   set->GetId();      // "3F0A...": 40 upper-case hex digits
//
// Nothing checks the content at construction. Shared through boost::shared_ptr; never changed
// after creation.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace crypto {

class CSslPemSet {
public:
    explicit CSslPemSet(std::string pem) : pem_(std::move(pem)) {}

    // The set of the decoded text. exc::runtime_exc_t "Failed to get TLS PemSet from base64:
    // base64 string is empty" for "", "Failed to get TLS PemSet from base64: base64 string is
    // not valid" when the text decodes to nothing.
    static boost::shared_ptr<CSslPemSet> FromBase64(const std::string& text);
    // A set of a copy of `pem`; "" gives "Failed to get TLS PemSet from base64: base64 string
    // is not valid".
    static boost::shared_ptr<CSslPemSet> FromPem(const std::string& pem);

    const std::string& GetPem() const { return pem_; }
    std::string ToBase64() const;
    // The SHA-1 thumbprint of the first certificate of the text; fails as CX509::CreateFromPem
    // and CX509::GetSha1Thumbprint fail.
    std::string GetId() const;

private:
    std::string pem_;
};

}  // namespace crypto
