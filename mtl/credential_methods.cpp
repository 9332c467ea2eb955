#include "mtl/credential_methods.h"

#include <tinyxml.h>

#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/text_encoding.h"

namespace mtl {

const char kMaskedValue[] = "***";

namespace {

// The arguments whose value is a secret whatever the method.
const char* const kSecretArguments[] = {"keyBytes"};

const char kUnparsedNote[] = "<not shown: the arguments do not parse and may hold a secret>";

void mask_subtree(TiXmlElement* element) {
    for (const char* attribute : {"value", "Val"}) {
        if (element->Attribute(attribute) != nullptr) {
            element->SetAttribute(attribute, kMaskedValue);
        }
    }
    for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        mask_subtree(child);
    }
}

// Masks the subtrees of secret arguments at any depth (nested trees included), or everything.
void mask_element(TiXmlElement* element, bool everything) {
    if (everything || IsSecretArgument(element->ValueStr())) {
        mask_subtree(element);
        return;
    }
    for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        mask_element(child, false);
    }
}

}  // namespace

bool IsCredentialMethod(const std::wstring& method) {
    static const wchar_t* const kMethods[] = {L"FcSetShareCreds",          L"DDBoostSetCreds",
                                              L"DDBoostCheckConnection",   L"StoreOnceSetCreds",
                                              L"StoreOnceCheckConnection", L"NdmpSetCreds"};
    for (const wchar_t* name : kMethods) {
        if (method == name) {
            return true;
        }
    }
    return false;
}

bool IsSecretArgument(const std::string& name) {
    for (const char* secret : kSecretArguments) {
        if (name == secret) {
            return true;
        }
    }
    return false;
}

namespace {

// The text as the handler reads it: the command's UTF-8 decoded to wide text (overlong forms
// included) and printed as UTF-8 again, which is what the XML parser then sees. False when the
// text does not decode, so that the handler reads nothing of it either.
bool as_handler_reads(const std::string& xml, std::string& decoded) {
    if (!util::utf8_decodes(xml)) {
        return false;
    }
    decoded = util::utf8_reencoded(xml);
    return true;
}

bool names_a_secret(const std::string& decoded) {
    for (const char* secret : kSecretArguments) {
        if (decoded.find(secret) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MayHoldSecret(const std::string& method, const std::string& xml) {
    if (IsCredentialMethod(util::utf8_to_wide_nothrow(method))) {
        return true;
    }
    // A canonical text is what the handler reads: searched as it stands, with no copy of what may
    // be most of a command frame.
    if (util::is_canonical_utf8(xml)) {
        return names_a_secret(xml);
    }
    std::string decoded;
    // A text that does not decode may hold anything; its raw bytes are never searched, since
    // the handler's decoding may name a secret the bytes do not spell.
    return !as_handler_reads(xml, decoded) || names_a_secret(decoded);
}

std::string MaskInvokeArgsText(const std::string& method, const std::string& xml) {
    const bool everything = IsCredentialMethod(util::utf8_to_wide_nothrow(method));
    std::string decoded;
    if (!as_handler_reads(xml, decoded)) {
        return kUnparsedNote;
    }
    xmlpp::xml_document_ptr_t document;
    try {
        document = xmlpp::ParseDocument(decoded);
    } catch (const std::exception&) {
        return everything || names_a_secret(decoded) ? kUnparsedNote : xml;
    }
    for (TiXmlElement* element = document->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        mask_element(element, everything);
    }
    return xmlpp::SerializeDocument(document);
}

std::wstring MaskInvokeArgsText(const std::wstring& method, const std::wstring& xml) {
    return util::utf8_to_wide_nothrow(
        MaskInvokeArgsText(util::wide_to_utf8_nothrow(method), util::wide_to_utf8_nothrow(xml)));
}

}  // namespace mtl
