#include "mtl/mtl_command_args.h"

#include <exception>
#include <locale>
#include <sstream>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/base64_conversion.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/text_encoding.h"

namespace mtl {
namespace {

const char kDateTimeFormat[] = "%Y-%m-%d %H:%M:%S";

struct type_tables_t {
    std::map<std::string, EMTLArgType> by_name;
    std::map<EMTLArgType, std::string> by_number;
    bool built = false;

    type_tables_t() {
        try {
            by_name = {
                {"EVar", EVar},
                {"EString", EString},
                {"EPassword", EPassword},
                {"EBoolean", EBoolean},
                {"EInt16", EInt16},
                {"EUInt16", EUInt16},
                {"EInt32", EInt32},
                {"EUInt32", EUInt32},
                {"EInt64", EInt64},
                {"EUInt64", EUInt64},
                {"EGuid", EGuid},
                {"EBase64", EBase64},
                {"EBlob", EBlob},
                {"EBinaryBlob", EBinaryBlob},
                {"EMtlArgs", EMtlArgs},
                {"EDouble", EDouble},
                {"EDateTime", EDateTime},
                {"EVarArray", EVarArray},
                {"EStringArray", EStringArray},
                {"EPasswordArray", EPasswordArray},
                {"EBooleanArray", EBooleanArray},
                {"EInt16Array", EInt16Array},
                {"EUInt16Array", EUInt16Array},
                {"EInt32Array", EInt32Array},
                {"EUInt32Array", EUInt32Array},
                {"EInt64Array", EInt64Array},
                {"EUInt64Array", EUInt64Array},
                {"EGuidArray", EGuidArray},
                {"EBase64Array", EBase64Array},
                {"EBlobArray", EBlobArray},
                {"EMtlArgsArray", EMtlArgsArray},
                {"EDoubleArray", EDoubleArray},
                {"EDateTimeArray", EDateTimeArray},
            };
            for (const auto& item : by_name) {
                by_number.emplace(item.second, item.first);
            }
            built = true;
        } catch (const std::exception&) {
            // Left unbuilt: every conversion then reports it.
        }
    }
};

const type_tables_t& type_tables() {
    static const type_tables_t tables;
    return tables;
}

// The tables are built during static initialisation; afterwards they are only read.
[[maybe_unused]] const type_tables_t& g_type_tables_at_start = type_tables();

const type_tables_t& built_type_tables() {
    const type_tables_t& tables = type_tables();
    if (!tables.built) {
        throw exc::runtime_exc_t("MTL arguments static map is not initialized.");
    }
    return tables;
}

template <typename P>
const P& require_not_null(const P& pointer, const char* operation) {
    if (!pointer) {
        throw exc::runtime_exc_t(std::string(operation) + ": Incorrect parameter <value: {null}>");
    }
    return pointer;
}

bool parse_boolean(const std::string& text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    throw exc::runtime_exc_t("Agent: Failed to parse boolean value '" + text + "'");
}

std::string double_text(double value) {
    // A fresh stream with default settings (six significant digits, %g); the classic locale
    // keeps the wire text independent of the process's global locale.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

guid::guid_t parse_guid(const std::string& text) {
    guid::guid_t value;
    value.FromAString(text);
    return value;
}

template <typename T, typename Convert>
CMTLCommandArgs::vector_ptr_t<T> convert_all(const std::vector<std::string>& texts, Convert convert) {
    auto values = boost::make_shared<std::vector<T>>();
    values->reserve(texts.size());
    for (const std::string& text : texts) {
        values->push_back(convert(text));
    }
    return values;
}

template <typename T, typename Convert>
SMTLArgValue::strings_ptr_t texts_of(const std::vector<T>& values, Convert convert) {
    auto texts = boost::make_shared<std::vector<std::string>>();
    texts->reserve(values.size());
    for (const auto& value : values) {
        texts->push_back(convert(value));
    }
    return texts;
}

std::string same_text(const std::string& text) {
    return text;
}

}  // namespace

CMTLCommandArgs::ptr_t CMTLCommandArgs::Create() {
    return boost::make_shared<CMTLCommandArgs>();
}

// ---- Type names ------------------------------------------------------------------------------

EMTLArgType CMTLCommandArgs::TypeFromName(const std::string& name) {
    const type_tables_t& tables = built_type_tables();
    const auto found = tables.by_name.find(name);
    if (found == tables.by_name.end()) {
        throw exc::runtime_exc_t(
            "Agent: Failed to convert string representation of argument type into enum representation");
    }
    return found->second;
}

std::string CMTLCommandArgs::TypeToName(EMTLArgType type) {
    const type_tables_t& tables = built_type_tables();
    const auto found = tables.by_number.find(type);
    if (found == tables.by_number.end()) {
        throw exc::runtime_exc_t(
            "Agent: Failed to convert enum representation of argument type into string representation");
    }
    return found->second;
}

bool CMTLCommandArgs::IsArrayType(EMTLArgType type) {
    return type > EDateTime && type <= EDateTimeArray;
}

bool CMTLCommandArgs::IsNestedType(EMTLArgType type) {
    return type == EMtlArgs || type == EMtlArgsArray;
}

// ---- Kind checks -----------------------------------------------------------------------------

void CMTLCommandArgs::CheckNotNested(const std::string& key, const SMTLArgValue& value) {
    if (value.isNested) {
        throw exc::runtime_exc_t("Agent: Failed to convert nested arguments '" + key + "' into scalar type");
    }
}

void CMTLCommandArgs::CheckArrayKind(const std::string& key, const SMTLArgValue& value) {
    if (!value.isArray) {
        throw exc::runtime_exc_t("Agent: Failed to convert argument '" + key + "' with scalar type {" +
                                 TypeToName(value.type) + "} to array type");
    }
}

void CMTLCommandArgs::CheckScalarKind(const std::string& key, const SMTLArgValue& value) {
    if (value.isArray) {
        throw exc::runtime_exc_t("Agent: Failed to convert argument '" + key + "' with array type {" +
                                 TypeToName(value.type) + "} to scalar type");
    }
}

void CMTLCommandArgs::CheckNestedKind(const std::string& key, const SMTLArgValue& value) {
    if (!value.isNested) {
        throw exc::runtime_exc_t("Agent: Failed to convert argument '" + key + "' with type {" +
                                 TypeToName(value.type) + "} to nested arguments");
    }
}

void CMTLCommandArgs::ExtractIndexAndKeyName(const std::string& full_name, int& index,
                                             std::string& key_name) {
    const auto fail = [](int code) {
        throw exc::runtime_exc_t("CMTLCommandArgs::ExtractIndexAndKeyName(" + std::to_string(code) +
                                 "): Full name has incorrect format.");
    };
    const size_t open = full_name.find('[');
    const size_t close = full_name.find(']');
    const size_t dot = full_name.find('.');
    if (open == std::string::npos || close == std::string::npos || dot == std::string::npos) {
        fail(1);
    }
    if (open > close || close > dot) {
        fail(2);
    }
    if (close == open + 1) {
        fail(3);
    }
    index = util::from_string<int>(full_name.substr(open + 1, close - open - 1));
    key_name = full_name.substr(dot + 1);
}

// ---- Structure -------------------------------------------------------------------------------

bool CMTLCommandArgs::Contains(const std::string& key) const {
    return entries_.count(key) != 0;
}

EMTLArgType CMTLCommandArgs::GetType(const std::string& key) const {
    return find_entry(key).type;
}

void CMTLCommandArgs::Clear() {
    entries_.clear();
}

bool CMTLCommandArgs::HasBinaryBlob() const {
    return binary_blob_ && !binary_blob_->empty();
}

void CMTLCommandArgs::AttachBinaryBlob(blob_ptr_t blob) {
    binary_blob_ = std::move(blob);
}

CMTLCommandArgs::blob_ptr_t CMTLCommandArgs::TakeBinaryBlob() {
    return std::move(binary_blob_);
}

const SMTLArgValue& CMTLCommandArgs::find_entry(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        throw exc::runtime_exc_t("Agent: Argument '" + key + "' does not exist");
    }
    return found->second;
}

void CMTLCommandArgs::store(const std::string& key, SMTLArgValue value) {
    entries_[key] = std::move(value);
}

const std::vector<std::string>& CMTLCommandArgs::array_texts(const std::string& key) const {
    static const std::vector<std::string> kNone;
    const SMTLArgValue& value = find_entry(key);
    CheckArrayKind(key, value);
    CheckNotNested(key, value);
    return value.array ? *value.array : kNone;
}

// ---- Scalar getters --------------------------------------------------------------------------

std::string CMTLCommandArgs::GetString(const std::string& key) const {
    return string_value(key);
}

const std::string& CMTLCommandArgs::string_value(const std::string& key) const {
    const SMTLArgValue& value = find_entry(key);
    CheckScalarKind(key, value);
    CheckNotNested(key, value);
    return value.text;
}

std::string CMTLCommandArgs::GetPassword(const std::string& key) const {
    return GetString(key);
}

std::string CMTLCommandArgs::GetBlob(const std::string& key) const {
    return GetString(key);
}

std::wstring CMTLCommandArgs::GetWString(const std::string& key) const {
    return util::utf8_to_wide(GetString(key));
}

int16_t CMTLCommandArgs::GetInt16(const std::string& key) const {
    return range_cast<int16_t>(util::from_string<int>(GetString(key)));
}

uint16_t CMTLCommandArgs::GetUInt16(const std::string& key) const {
    return range_cast<uint16_t>(util::from_string<int>(GetString(key)));
}

int32_t CMTLCommandArgs::GetInt32(const std::string& key) const {
    return util::from_string<int>(GetString(key));
}

uint32_t CMTLCommandArgs::GetUInt32(const std::string& key) const {
    return util::from_string<unsigned int>(GetString(key));
}

int64_t CMTLCommandArgs::GetInt64(const std::string& key) const {
    return util::from_string<long>(GetString(key));
}

uint64_t CMTLCommandArgs::GetUInt64(const std::string& key) const {
    return util::str_to_ullong(GetString(key));
}

guid::guid_t CMTLCommandArgs::GetGuid(const std::string& key) const {
    return parse_guid(GetString(key));
}

bool CMTLCommandArgs::GetBoolean(const std::string& key) const {
    return parse_boolean(GetString(key));
}

// All decoded bytes: util::from_base64 would end the byte string at its first zero byte.
std::string CMTLCommandArgs::GetBase64(const std::string& key) const {
    return util::base64_decode(GetString(key));
}

CMTLCommandArgs::vector_ptr_t<char> CMTLCommandArgs::GetBinaryBlob(const std::string& key) const {
    auto bytes = boost::make_shared<std::vector<char>>();
    util::base64_decode(GetString(key), *bytes);
    return bytes;
}

double CMTLCommandArgs::GetDouble(const std::string& key) const {
    return util::from_string<double>(GetString(key));
}

util::CDateTime CMTLCommandArgs::GetDateTime(const std::string& key) const {
    return util::CDateTime::Parse(GetString(key), kDateTimeFormat);
}

datetime::CDateTime CMTLCommandArgs::GetUtcDateTime(const std::string& key) const {
    return datetime::CDateTime::Parse(GetString(key), kDateTimeFormat, true);
}

// ---- Getters with a default ------------------------------------------------------------------

std::string CMTLCommandArgs::GetString(const std::string& key, const std::string& default_value) const {
    return Contains(key) ? GetString(key) : default_value;
}

std::wstring CMTLCommandArgs::GetWString(const std::string& key, const std::wstring& default_value) const {
    return Contains(key) ? GetWString(key) : default_value;
}

int32_t CMTLCommandArgs::GetInt32(const std::string& key, int32_t default_value) const {
    return Contains(key) ? GetInt32(key) : default_value;
}

int64_t CMTLCommandArgs::GetInt64(const std::string& key, int64_t default_value) const {
    return Contains(key) ? GetInt64(key) : default_value;
}

uint32_t CMTLCommandArgs::GetUInt32(const std::string& key, uint32_t default_value) const {
    return Contains(key) ? GetUInt32(key) : default_value;
}

uint64_t CMTLCommandArgs::GetUInt64(const std::string& key, uint64_t default_value) const {
    return Contains(key) ? GetUInt64(key) : default_value;
}

bool CMTLCommandArgs::GetBoolean(const std::string& key, bool default_value) const {
    return Contains(key) ? GetBoolean(key) : default_value;
}

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetStringArray(
    const std::string& key, const vector_ptr_t<std::string>& default_value) const {
    return Contains(key) ? GetStringArray(key) : default_value;
}

// ---- Array getters ---------------------------------------------------------------------------

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetStringArray(const std::string& key) const {
    return boost::make_shared<std::vector<std::string>>(array_texts(key));
}

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetPasswordArray(const std::string& key) const {
    return GetStringArray(key);
}

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetBlobArray(const std::string& key) const {
    return GetStringArray(key);
}

CMTLCommandArgs::vector_ptr_t<std::wstring> CMTLCommandArgs::GetWStringArray(const std::string& key) const {
    return convert_all<std::wstring>(array_texts(key),
                                     [](const std::string& text) { return util::utf8_to_wide(text); });
}

CMTLCommandArgs::vector_ptr_t<int16_t> CMTLCommandArgs::GetInt16Array(const std::string& key) const {
    return convert_all<int16_t>(array_texts(key), [](const std::string& text) {
        return range_cast<int16_t>(util::from_string<int>(text));
    });
}

CMTLCommandArgs::vector_ptr_t<uint16_t> CMTLCommandArgs::GetUInt16Array(const std::string& key) const {
    return convert_all<uint16_t>(array_texts(key), [](const std::string& text) {
        return range_cast<uint16_t>(util::from_string<int>(text));
    });
}

CMTLCommandArgs::vector_ptr_t<int32_t> CMTLCommandArgs::GetInt32Array(const std::string& key) const {
    return convert_all<int32_t>(array_texts(key),
                                [](const std::string& text) { return util::from_string<int>(text); });
}

CMTLCommandArgs::vector_ptr_t<uint32_t> CMTLCommandArgs::GetUInt32Array(const std::string& key) const {
    return convert_all<uint32_t>(
        array_texts(key), [](const std::string& text) { return util::from_string<unsigned int>(text); });
}

CMTLCommandArgs::vector_ptr_t<int64_t> CMTLCommandArgs::GetInt64Array(const std::string& key) const {
    return convert_all<int64_t>(array_texts(key),
                                [](const std::string& text) { return util::from_string<long>(text); });
}

CMTLCommandArgs::vector_ptr_t<uint64_t> CMTLCommandArgs::GetUInt64Array(const std::string& key) const {
    return convert_all<uint64_t>(array_texts(key),
                                 [](const std::string& text) { return util::str_to_ullong(text); });
}

CMTLCommandArgs::vector_ptr_t<guid::guid_t> CMTLCommandArgs::GetGuidArray(const std::string& key) const {
    return convert_all<guid::guid_t>(array_texts(key), parse_guid);
}

CMTLCommandArgs::vector_ptr_t<bool> CMTLCommandArgs::GetBooleanArray(const std::string& key) const {
    return convert_all<bool>(array_texts(key), parse_boolean);
}

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetBase64Array(const std::string& key) const {
    return convert_all<std::string>(array_texts(key),
                                    [](const std::string& text) { return util::base64_decode(text); });
}

CMTLCommandArgs::vector_ptr_t<double> CMTLCommandArgs::GetDoubleArray(const std::string& key) const {
    return convert_all<double>(array_texts(key),
                               [](const std::string& text) { return util::from_string<double>(text); });
}

CMTLCommandArgs::vector_ptr_t<util::CDateTime> CMTLCommandArgs::GetDateTimeArray(
    const std::string& key) const {
    return convert_all<util::CDateTime>(array_texts(key), [](const std::string& text) {
        return util::CDateTime::Parse(text, kDateTimeFormat);
    });
}

// ---- Scalar setters --------------------------------------------------------------------------

void CMTLCommandArgs::SetString(const std::string& key, const std::string& value) {
    store(key, SMTLArgValue(EString, value));
}

void CMTLCommandArgs::SetWString(const std::string& key, const std::wstring& value) {
    store(key, SMTLArgValue(EString, util::wide_to_utf8(value)));
}

void CMTLCommandArgs::SetPassword(const std::string& key, const std::string& value) {
    store(key, SMTLArgValue(EPassword, value));
}

void CMTLCommandArgs::SetBoolean(const std::string& key, bool value) {
    store(key, SMTLArgValue(EBoolean, value ? "true" : "false"));
}

void CMTLCommandArgs::SetInt16(const std::string& key, int16_t value) {
    store(key, SMTLArgValue(EInt16, util::to_string<short>(value)));
}

void CMTLCommandArgs::SetUInt16(const std::string& key, uint16_t value) {
    store(key, SMTLArgValue(EUInt16, util::to_string<unsigned int>(value)));
}

void CMTLCommandArgs::SetInt32(const std::string& key, int32_t value) {
    store(key, SMTLArgValue(EInt32, util::to_string<int>(value)));
}

void CMTLCommandArgs::SetUInt32(const std::string& key, uint32_t value) {
    store(key, SMTLArgValue(EUInt32, util::to_string<unsigned int>(value)));
}

void CMTLCommandArgs::SetInt64(const std::string& key, int64_t value) {
    store(key, SMTLArgValue(EInt64, util::to_string<long>(value)));
}

void CMTLCommandArgs::SetUInt64(const std::string& key, uint64_t value) {
    store(key, SMTLArgValue(EUInt64, util::to_string<unsigned long>(value)));
}

void CMTLCommandArgs::SetGuid(const std::string& key, const guid::guid_t& value) {
    store(key, SMTLArgValue(EGuid, value.ToAString()));
}

void CMTLCommandArgs::SetBase64(const std::string& key, const std::string& bytes) {
    store(key, SMTLArgValue(EBase64, util::to_base64(bytes)));
}

void CMTLCommandArgs::SetBlob(const std::string& key, const std::string& bytes) {
    store(key, SMTLArgValue(EBlob, bytes));
}

void CMTLCommandArgs::SetBinaryBlob(const std::string& key, const std::vector<char>& bytes) {
    store(key, SMTLArgValue(EBinaryBlob, util::to_base64(bytes)));
}

void CMTLCommandArgs::SetBinaryBlob(const std::string& key, const vector_ptr_t<char>& bytes) {
    SetBinaryBlob(key, *require_not_null(bytes, "CMTLCommandArgs::SetBinaryBlob()"));
}

void CMTLCommandArgs::SetDouble(const std::string& key, double value) {
    store(key, SMTLArgValue(EDouble, double_text(value)));
}

void CMTLCommandArgs::SetDateTime(const std::string& key, const util::CDateTime& value) {
    store(key, SMTLArgValue(EDateTime, value.ToString(kDateTimeFormat)));
}

void CMTLCommandArgs::SetDateTime(const std::string& key, const datetime::CDateTime& value) {
    store(key, SMTLArgValue(EDateTime, value.ToString(kDateTimeFormat)));
}

void CMTLCommandArgs::SetValue(const std::string& key, const std::string& text, EMTLArgType type) {
    store(key, SMTLArgValue(type, text));
}

// ---- Array setters ---------------------------------------------------------------------------

void CMTLCommandArgs::SetArray(const std::string& key, const std::vector<std::string>& elements,
                               EMTLArgType type) {
    store(key, SMTLArgValue(type, boost::make_shared<std::vector<std::string>>(elements)));
}

void CMTLCommandArgs::SetArray(const std::string& key, const vector_ptr_t<std::string>& elements,
                               EMTLArgType type) {
    SetArray(key, *require_not_null(elements, "CMTLCommandArgs::SetArray()"), type);
}

void CMTLCommandArgs::SetStringArray(const std::string& key, const std::vector<std::string>& elements) {
    SetArray(key, elements, EStringArray);
}

void CMTLCommandArgs::SetStringArray(const std::string& key, const vector_ptr_t<std::string>& elements) {
    SetArray(key, *require_not_null(elements, "CMTLCommandArgs::SetStringArray()"), EStringArray);
}

void CMTLCommandArgs::SetWStringArray(const std::string& key, const std::vector<std::wstring>& elements) {
    store(key, SMTLArgValue(EStringArray, texts_of(elements, [](const std::wstring& element) {
                                return util::wide_to_utf8(element);
                            })));
}

void CMTLCommandArgs::SetWStringArray(const std::string& key, const vector_ptr_t<std::wstring>& elements) {
    SetWStringArray(key, *require_not_null(elements, "CMTLCommandArgs::SetWStringArray()"));
}

void CMTLCommandArgs::SetPasswordArray(const std::string& key, const vector_ptr_t<std::string>& elements) {
    SetArray(key, *require_not_null(elements, "CMTLCommandArgs::SetPasswordArray()"), EPasswordArray);
}

void CMTLCommandArgs::SetBooleanArray(const std::string& key, const std::vector<bool>& elements) {
    store(key, SMTLArgValue(EBooleanArray, texts_of(elements, [](bool element) {
                                return std::string(element ? "true" : "false");
                            })));
}

void CMTLCommandArgs::SetBooleanArray(const std::string& key, const vector_ptr_t<bool>& elements) {
    SetBooleanArray(key, *require_not_null(elements, "CMTLCommandArgs::SetBooleanArray()"));
}

void CMTLCommandArgs::SetInt16Array(const std::string& key, const vector_ptr_t<int16_t>& elements) {
    store(key, SMTLArgValue(EInt16Array,
                            texts_of(*require_not_null(elements, "CMTLCommandArgs::SetInt16Array()"),
                                     [](int16_t element) { return util::to_string<short>(element); })));
}

void CMTLCommandArgs::SetUInt16Array(const std::string& key, const std::vector<uint16_t>& elements) {
    store(key, SMTLArgValue(EUInt16Array, texts_of(elements, [](uint16_t element) {
                                return util::to_string<unsigned int>(element);
                            })));
}

void CMTLCommandArgs::SetUInt16Array(const std::string& key, const vector_ptr_t<uint16_t>& elements) {
    SetUInt16Array(key, *require_not_null(elements, "CMTLCommandArgs::SetUInt16Array()"));
}

void CMTLCommandArgs::SetInt32Array(const std::string& key, const vector_ptr_t<int32_t>& elements) {
    store(key,
          SMTLArgValue(EInt32Array, texts_of(*require_not_null(elements, "CMTLCommandArgs::SetInt32Array()"),
                                             [](int32_t element) { return util::to_string<int>(element); })));
}

void CMTLCommandArgs::SetUInt32Array(const std::string& key, const std::vector<uint32_t>& elements) {
    store(key, SMTLArgValue(EUInt32Array, texts_of(elements, [](uint32_t element) {
                                return util::to_string<unsigned int>(element);
                            })));
}

void CMTLCommandArgs::SetUInt32Array(const std::string& key, const vector_ptr_t<uint32_t>& elements) {
    SetUInt32Array(key, *require_not_null(elements, "CMTLCommandArgs::SetUInt32Array()"));
}

void CMTLCommandArgs::SetInt64Array(const std::string& key, const vector_ptr_t<int64_t>& elements) {
    store(key, SMTLArgValue(EInt64Array,
                            texts_of(*require_not_null(elements, "CMTLCommandArgs::SetInt64Array()"),
                                     [](int64_t element) { return util::to_string<long>(element); })));
}

void CMTLCommandArgs::SetUInt64Array(const std::string& key, const std::vector<uint64_t>& elements) {
    store(key, SMTLArgValue(EUInt64Array, texts_of(elements, [](uint64_t element) {
                                return util::to_string<unsigned long>(element);
                            })));
}

void CMTLCommandArgs::SetUInt64Array(const std::string& key, const vector_ptr_t<uint64_t>& elements) {
    SetUInt64Array(key, *require_not_null(elements, "CMTLCommandArgs::SetUInt64Array()"));
}

void CMTLCommandArgs::SetGuidArray(const std::string& key, const std::vector<guid::guid_t>& elements) {
    store(key, SMTLArgValue(EGuidArray, texts_of(elements, [](const guid::guid_t& element) {
                                return element.ToAString();
                            })));
}

void CMTLCommandArgs::SetGuidArray(const std::string& key, const vector_ptr_t<guid::guid_t>& elements) {
    SetGuidArray(key, *require_not_null(elements, "CMTLCommandArgs::SetGuidArray()"));
}

void CMTLCommandArgs::SetBase64Array(const std::string& key, const vector_ptr_t<std::string>& elements) {
    store(key, SMTLArgValue(EBase64Array,
                            texts_of(*require_not_null(elements, "CMTLCommandArgs::SetBase64Array()"),
                                     [](const std::string& element) { return util::to_base64(element); })));
}

void CMTLCommandArgs::SetBlobArray(const std::string& key, const vector_ptr_t<std::string>& elements) {
    store(key,
          SMTLArgValue(EBlobArray,
                       texts_of(*require_not_null(elements, "CMTLCommandArgs::SetBlobArray()"), same_text)));
}

void CMTLCommandArgs::SetDoubleArray(const std::string& key, const vector_ptr_t<double>& elements) {
    store(key, SMTLArgValue(
                   EDoubleArray,
                   texts_of(*require_not_null(elements, "CMTLCommandArgs::SetDoubleArray()"), double_text)));
}

void CMTLCommandArgs::SetDateTimeArray(const std::string& key,
                                       const vector_ptr_t<util::CDateTime>& elements) {
    store(key, SMTLArgValue(EDateTimeArray,
                            texts_of(*require_not_null(elements, "CMTLCommandArgs::SetDateTimeArray()"),
                                     [](const util::CDateTime& element) {
                                         return element.ToString(kDateTimeFormat);
                                     })));
}

// ---- Nested sets -----------------------------------------------------------------------------

void CMTLCommandArgs::SetMtlArgs(const std::string& key, const ptr_t& args) {
    store(key, SMTLArgValue(require_not_null(args, "CMTLCommandArgs::SetMtlArgs()")));
}

CMTLCommandArgs::ptr_t CMTLCommandArgs::GetMtlArgs(const std::string& key) const {
    const SMTLArgValue& value = find_entry(key);
    CheckScalarKind(key, value);
    CheckNestedKind(key, value);
    return value.nested ? value.nested->Clone() : Create();
}

void CMTLCommandArgs::SetMtlArgsArray(const std::string& key, const args_vector_ptr_t& elements) {
    auto copies = boost::make_shared<std::vector<ptr_t>>();
    copies->reserve(require_not_null(elements, "CMTLCommandArgs::SetMtlArgsArray()")->size());
    for (const ptr_t& element : *elements) {
        copies->push_back(require_not_null(element, "CMTLCommandArgs::SetMtlArgsArray()")->Clone());
    }
    store(key, SMTLArgValue(copies));
}

CMTLCommandArgs::args_vector_ptr_t CMTLCommandArgs::GetMtlArgsArray(const std::string& key) const {
    const SMTLArgValue& value = find_entry(key);
    CheckArrayKind(key, value);
    CheckNestedKind(key, value);
    auto copies = boost::make_shared<std::vector<ptr_t>>();
    if (value.nestedArray) {
        copies->reserve(value.nestedArray->size());
        for (const ptr_t& element : *value.nestedArray) {
            copies->push_back(element ? element->Clone() : Create());
        }
    }
    return copies;
}

CMTLCommandArgs::ptr_t CMTLCommandArgs::Clone() const {
    ptr_t copy = Create();
    copy->entries_ = entries_;  // SMTLArgValue copies deeply
    return copy;
}

}  // namespace mtl
