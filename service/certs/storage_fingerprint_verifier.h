// CStorageFingerprintVerifier: the TLS check of a command-server client's certificate. The
// fingerprint of the certificate the client presents must be in the certificate store; a miss
// reloads the store's client certificates once (a certificate installed since the last
// reload is then found) and asks again. A reload that fails on a stray entry of the client
// folder still takes every certificate the folder holds, so the second question is asked then
// too (the failure logged); only a fingerprint still missing rejects with the reload's error:
//
//   context.SetVerifier(boost::make_shared<CStorageFingerprintVerifier>(store));
//
// No chain, validity period, issuer or purpose is examined: the store's list alone decides.
// The list is current at every question: the store reads its client folder again when it changed
// (CCertStorage::HasClientCertificate), and a handshake that resumes a TLS session asks the
// verifier again (CSslContext), so a certificate taken out of the store is refused from the next
// handshake on, resumed or not. Called on every handshake's thread at once; the store does the
// locking.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "service/certs/cert_storage.h"

class CStorageFingerprintVerifier : public crypto::openssl::SICertVerifyer {
public:
    explicit CStorageFingerprintVerifier(boost::shared_ptr<ICertStorage> storage);
    // Rejects with "CStorageFingerprintVerifier: failed to verify fingerprint %1. Fingerprint is
    // not present in trusted storage." (or the reload's error).
    void Verify(X509_STORE_CTX* context) override;

private:
    const boost::shared_ptr<ICertStorage> storage_;
};
