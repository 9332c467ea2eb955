// SHqsCertificate: the client certificate (PEM) and private key the central server gave the
// service for connecting back to it, with the time it was stored (a row of HqsCerts).
// CertificateToXml / CertificateListToXml give its XML form in compact text: the timestamp, the
// certificate's SHA-1 thumbprint and, only when asked, the certificate text. The key is never
// written into XML or a log line.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/date_time.h"

struct SHqsCertificate {
    SHqsCertificate(std::string certBytes, std::string keyBytes, const util::CDateTime& timestamp);

    // Sets Timestamp ("%Y-%m-%d %H:%M:%S", UTC); then, unless certBytes is empty, Thumbprint
    // (40 upper-case hex digits of the first certificate's SHA-1) and with `withCertificate`
    // Cert = certBytes. A certBytes that holds no certificate fails with CX509::CreateFromPem's
    // "Failed to convert PEM string to X509 certificate.".
    void SaveToXml(const xmlpp::CXmlNode& element, bool withCertificate) const;

    std::string certBytes;  // PEM, as the central server sent it
    // Secret, as stored: sealed (service/storage/hqs_key_seal.h); empty when none was sent.
    std::string keyBytes;
    util::CDateTime timestamp;
};

// Root element "Certificate"; nothing is returned when SaveToXml fails.
std::string CertificateToXml(const SHqsCertificate& certificate, bool withCertificate);
// Root element "CertificateList" with one "Certificate" per record, never with Cert.
std::string CertificateListToXml(const std::vector<SHqsCertificate>& certificates);
