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

bool MayHoldSecret(const std::string& method, const std::string& xml) {
    if (IsCredentialMethod(util::utf8_to_wide_nothrow(method))) {
        return true;
    }
    for (const char* secret : kSecretArguments) {
        if (xml.find(secret) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string MaskInvokeArgsText(const std::string& method, const std::string& xml) {
    const bool everything = IsCredentialMethod(util::utf8_to_wide_nothrow(method));
    xmlpp::xml_document_ptr_t document;
    try {
        document = xmlpp::ParseDocument(xml);
    } catch (const std::exception&) {
        return MayHoldSecret(method, xml) ? kUnparsedNote : xml;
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
