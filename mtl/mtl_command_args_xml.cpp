// The argument document of CMTLCommandArgs, its value encoding and its binary payload.
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "mtl/argument_value_escaping.h"
#include "mtl/detail/document_root.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"

namespace mtl {
namespace {

const char kArgsRoot[] = "MTLCommandArgs";
const char kItem[] = "Item";
const char kParseContext[] = "Agent: Failed to parse MTL command arguments: ";

// Each level of nesting at least doubles the escape characters of the level below in what
// this system writes, so no real document comes near this; it bounds the reader's recursion.
constexpr int kMaxNestedDepth = 64;

[[noreturn]] void parse_failure(const std::string& what) {
    throw exc::runtime_exc_t(kParseContext + what);
}

std::string required_attribute(const xmlpp::CXmlNode& item, const char* name) {
    std::string value;
    if (!xmlpp::TryGetAttribute(item, name, value)) {
        parse_failure(std::string("Attribute '") + name + "' is not found");
    }
    return value;
}

// The same, taken out of the tree without a copy: a value may be most of a frame.
std::string take_required_attribute(const xmlpp::CXmlNode& item, const char* name) {
    std::string value;
    if (!xmlpp::TakeAttribute(item, name, value)) {
        parse_failure(std::string("Attribute '") + name + "' is not found");
    }
    return value;
}

// An array value may hold at least this many elements, and more as its bytes allow (one per
// so many of its bytes for a text's element, one per more for a nested set's): what an element
// costs beside its bytes (a text object, a set with its map) stays within about the value's own
// bytes, where a value of nothing but line feeds would cost some thirty times itself.
constexpr size_t kLeastArrayBound = 65536;
constexpr size_t kBytesPerText = 32;
constexpr size_t kBytesPerNestedSet = 128;

// How many texts the value splits into at line feeds; a final line feed starts no further text.
size_t count_lines(const std::string& text) {
    size_t count = 0;
    for (size_t from = 0; from < text.size(); ++count) {
        const size_t end = text.find('\n', from);
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

// Calls `take` with each text between line feeds, in order (count_lines of them).
template <typename Take>
void for_each_line(const std::string& text, Take take) {
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        take(text.substr(from, end - from));
        from = end + 1;
    }
}

// The number of elements of the array value of `key`, refused when its bytes do not allow so many.
size_t array_length(const std::string& key, const std::string& text, size_t bytes_per_element) {
    const size_t count = count_lines(text);
    if (count > kLeastArrayBound && count > text.size() / bytes_per_element) {
        parse_failure("The array value of '" + key + "' holds " + std::to_string(count) + " elements in " +
                      std::to_string(text.size()) + " bytes, more than " + std::to_string(kLeastArrayBound) +
                      " or one per " + std::to_string(bytes_per_element) + " bytes");
    }
    return count;
}

}  // namespace

// The document reader and writer recurse through nested sets; these carry the depth.
struct CMTLCommandArgs::document_access {
    static std::string encode_value(const std::string& key, const SMTLArgValue& value,
                                    const CMtlFeatureSet& features);
    // `owned`, when given, is the text itself, which is let go once it is parsed: a frame is
    // held once, in the text or in the tree, plus the value being unescaped.
    static void parse(CMTLCommandArgs& args, const CMtlFeatureSet& features, const std::string& text,
                      int depth, std::string* owned = nullptr);
    static ptr_t parse_nested(const CMtlFeatureSet& features, std::string text, int depth);
};

std::string CMTLCommandArgs::document_access::encode_value(const std::string& key, const SMTLArgValue& value,
                                                           const CMtlFeatureSet& features) {
    if (value.isNested && !value.isArray) {
        return SerialValue(features,
                           value.nested ? value.nested->ToXml(features) : Create()->ToXml(features));
    }
    std::string lines;
    if (value.isNested) {
        if (value.nestedArray) {
            for (const ptr_t& element : *value.nestedArray) {
                lines +=
                    SerialValue(features, element ? element->ToXml(features) : Create()->ToXml(features));
                lines += '\n';
            }
        }
        return SerialValue(features, lines);
    }
    if (value.isArray) {
        if (value.array) {
            for (const std::string& element : *value.array) {
                const std::string escaped = SerialValue(features, element);
                // The reader cuts the array at line feeds: an escaping that left one in an
                // element would split it.
                if (escaped.find('\n') != std::string::npos) {
                    throw exc::runtime_exc_t("CMTLCommandArgs::ToXml(): Array element of argument '" + key +
                                             "' contains a line feed, which the escaping of the feature set "
                                             "cannot carry.");
                }
                lines += escaped;
                lines += '\n';
            }
        }
        return SerialValue(features, lines);
    }
    return SerialValue(features, value.text);
}

std::string CMTLCommandArgs::ToXml(const CMtlFeatureSet& features) const {
    const xmlpp::xml_document_ptr_t document = xmlpp::CreateDocument();
    const xmlpp::CXmlNode root = xmlpp::CreateChildElement(xmlpp::CXmlNode(document), kArgsRoot);
    for (const auto& entry : entries_) {
        const xmlpp::CXmlNode item = xmlpp::CreateChildElement(root, kItem);
        xmlpp::SetAttribute(item, "key", entry.first);
        xmlpp::SetAttribute(item, "type", TypeToName(entry.second.type));
        xmlpp::SetAttribute(item, "value",
                            document_access::encode_value(entry.first, entry.second, features));
    }
    return xmlpp::SerializeDocument(document);
}

CMTLCommandArgs::ptr_t CMTLCommandArgs::document_access::parse_nested(const CMtlFeatureSet& features,
                                                                      std::string text, int depth) {
    if (depth >= kMaxNestedDepth) {
        parse_failure("Nested arguments are deeper than " + std::to_string(kMaxNestedDepth) + " levels");
    }
    ptr_t nested = Create();
    parse(*nested, features, text, depth + 1, &text);
    return nested;
}

void CMTLCommandArgs::document_access::parse(CMTLCommandArgs& args, const CMtlFeatureSet& features,
                                             const std::string& text, int depth, std::string* owned) {
    args.entries_.clear();
    const xmlpp::CXmlNode root = detail::find_document_root(text, kArgsRoot);
    if (owned != nullptr) {
        std::string().swap(*owned);
    }
    if (root.IsNull()) {
        parse_failure("Root node 'MTLCommandArgs' is not found");
    }
    std::vector<xmlpp::CXmlNode> items;
    xmlpp::GetChildNodes(root, items);
    for (const xmlpp::CXmlNode& item : items) {
        const std::string name = xmlpp::GetNodeName(item);
        if (!xmlpp::IsElement(item) || name != kItem) {
            parse_failure("Unexpected item node (expected: 'Item', received: '" + name + "')");
        }
        const std::string key = required_attribute(item, "key");
        std::string escaped = take_required_attribute(item, "value");
        const EMTLArgType type = TypeFromName(required_attribute(item, "type"));
        std::string unescaped = UnserialValue(features, escaped);
        std::string().swap(escaped);

        SMTLArgValue value;
        if (type == EMtlArgs) {
            value = SMTLArgValue(parse_nested(features, std::move(unescaped), depth));
        } else if (type == EMtlArgsArray) {
            auto elements = boost::make_shared<std::vector<ptr_t>>();
            elements->reserve(array_length(key, unescaped, kBytesPerNestedSet));
            for_each_line(unescaped, [&](const std::string& line) {
                elements->push_back(parse_nested(features, UnserialValue(features, line), depth));
            });
            value = SMTLArgValue(elements);
        } else if (IsArrayType(type)) {
            auto elements = boost::make_shared<std::vector<std::string>>();
            elements->reserve(array_length(key, unescaped, kBytesPerText));
            for_each_line(unescaped, [&](const std::string& line) {
                elements->push_back(UnserialValue(features, line));
            });
            value = SMTLArgValue(type, elements);
        } else {
            value = SMTLArgValue(type, std::move(unescaped));
        }
        args.entries_[key] = std::move(value);
    }
}

void CMTLCommandArgs::ParseXml(const CMtlFeatureSet& features, const std::string& text) {
    document_access::parse(*this, features, text, 0);
}

void CMTLCommandArgs::WriteTo(const CMtlFeatureSet& features, CMTLStream& stream) const {
    stream.WriteMessage(ToXml(features));
}

void CMTLCommandArgs::ReadFrom(const CMtlFeatureSet& features, CMTLStream& stream) {
    entries_.clear();
    std::string text = stream.ReadMessage();
    document_access::parse(*this, features, text, 0, &text);
}

void CMTLCommandArgs::WriteBinary(const CMtlFeatureSet& features, CMTLStream& stream) const {
    if (!features.Contains(CMtlFeatureSet::kBinaryTransferSupport12A)) {
        throw exc::runtime_exc_t(
            "CMTLCommandArgs::WriteBinary(): mutual transfer of binary data is not supported");
    }
    if (!stream.SupportsFeature(CMtlFeatureSet::kBinaryTransferSupport12A)) {
        throw exc::runtime_exc_t(
            "CMTLCommandArgs::WriteBinary(): stream doesn't support binary data transfer");
    }
    if (HasBinaryBlob()) {
        stream.WriteBinary(binary_blob_->data(), binary_blob_->size());
    }
}

void CMTLCommandArgs::ReadBinary(const CMtlFeatureSet& features, CMTLStream& stream) {
    if (!features.Contains(CMtlFeatureSet::kBinaryTransferSupport12A)) {
        throw exc::runtime_exc_t(
            "CMTLCommandArgs::ReadBinary(): mutual transfer of binary data is not supported");
    }
    if (!stream.SupportsFeature(CMtlFeatureSet::kBinaryTransferSupport12A)) {
        throw exc::runtime_exc_t(
            "CMTLCommandArgs::ReadBinary(): stream doesn't support binary data transfer");
    }
    const std::vector<char> payload = stream.ReadBinary();
    if (!payload.empty()) {
        binary_blob_ = boost::make_shared<cnt::array_t<char>>(payload.begin(), payload.end());
    }
}

std::string CMTLCommandArgs::SerialValue(const CMtlFeatureSet& features, const std::string& text) {
    if (features.Contains(CMtlFeatureSet::kEscape95U4)) {
        return EscapeArgumentValue(text);
    }
    if (features.Contains(CMtlFeatureSet::kEscape95U3A)) {
        return EscapeArgumentValueLegacy(text);
    }
    throw exc::runtime_exc_t(
        "CMTLCommandArgs::SerialValue(): Failed to serialize value. No one serialization algorithm can be "
        "used.");
}

std::string CMTLCommandArgs::UnserialValue(const CMtlFeatureSet& features, const std::string& text) {
    if (features.Contains(CMtlFeatureSet::kEscape95U4)) {
        return UnescapeArgumentValue(text);
    }
    if (features.Contains(CMtlFeatureSet::kEscape95U3A)) {
        return UnescapeArgumentValueLegacy(text);
    }
    throw exc::runtime_exc_t(
        "CMTLCommandArgs::UnserialValue(): Failed to deserialize value. No one deserialization algorithm can "
        "be "
        "used.");
}

}  // namespace mtl
