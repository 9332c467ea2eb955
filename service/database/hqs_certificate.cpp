/*
 * Holds a certificate with its key and gives its XML form, which never reads keyBytes. The
 * constructor checks nothing: certBytes is first parsed when SaveToXml needs the thumbprint, so
 * bad PEM text surfaces there.
 */
#include "service/database/hqs_certificate.h"

#include <utility>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

SHqsCertificate::SHqsCertificate(std::string certBytes, std::string keyBytes,
                                 const util::CDateTime& timestamp)
    : certBytes(std::move(certBytes)), keyBytes(std::move(keyBytes)), timestamp(timestamp) {}

void SHqsCertificate::SaveToXml(const xmlpp::CXmlNode& element, bool withCertificate) const {
    xmlpp::SetAttributeValue(element, "Timestamp", timestamp.ToString("%Y-%m-%d %H:%M:%S"));
    // Timestamp is already set at this point, so an empty certBytes leaves an element with that
    // attribute alone.
    const auto certificate = crypto::openssl::CX509::CreateFromPem(certBytes);
    if (!certificate) {
        return;
    }
    xmlpp::SetAttributeValue(element, "Thumbprint", certificate->GetSha1Thumbprint());
    if (withCertificate) {
        xmlpp::SetAttributeValue(element, "Cert", certBytes);
    }
}

std::string CertificateToXml(const SHqsCertificate& certificate, bool withCertificate) {
    CXmlDocument document;
    certificate.SaveToXml(document.CreateRootNode("Certificate"), withCertificate);
    return document.Serialize(false);
}

// One record whose certificate cannot be parsed fails the whole list, since the exception leaves
// the loop and the document is dropped.
std::string CertificateListToXml(const std::vector<SHqsCertificate>& certificates) {
    CXmlDocument document;
    const xmlpp::CXmlNode list = document.CreateRootNode("CertificateList");
    for (const SHqsCertificate& certificate : certificates) {
        certificate.SaveToXml(xmlpp::AddChild(list, "Certificate"), false);
    }
    return document.Serialize(false);
}
