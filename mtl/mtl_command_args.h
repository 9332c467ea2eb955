// mtl::CMTLCommandArgs: the argument set of the command protocol - the input arguments of a
// command, the output arguments of a result and every nested set inside another. An ordered map
// from key to typed value (SMTLArgValue), plus an optional binary blob that travels beside the
// XML text, never inside it.
//
//   auto args = mtl::CMTLCommandArgs::Create();
//   args->SetString("dataset", "pool/share");
//   args->SetInt32Array("ids", ids);
//   const int limit = args->GetInt32("limit", 100);          // default when absent
//   const std::string xml = args->ToXml(*mtl::CMtlFeatureSet::CreateLocal());
//
// Keys are compared byte for byte (case-sensitive) and iterated in byte-wise order, which is
// the order of writing and dumping. Setters store the canonical text of their type; getters
// look the key up, check the entry's shape, then convert the text (without comparing the stored
// type: GetInt32 of an EString "12" gives 12). Every getter returns a copy (texts, new vectors,
// cloned nested sets); SetMtlArgs alone shares what it is given.
//
// Failures are exc::runtime_exc_t unless said otherwise, with these texts:
//   absent key               "Agent: Argument '<key>' does not exist"
//   nested read as text      "Agent: Failed to convert nested arguments '<key>' into scalar type"
//   scalar read as array     "Agent: Failed to convert argument '<key>' with scalar type {<type>} to array
//   type" array read as scalar     "Agent: Failed to convert argument '<key>' with array type {<type>} to
//   scalar type" not nested read as set   "Agent: Failed to convert argument '<key>' with type {<type>} to
//   nested arguments" boolean text             "Agent: Failed to parse boolean value '<text>'"
// A failing call leaves the set unchanged. No locking: a set belongs to one thread at a time,
// and a set shared through SetMtlArgs must not change while another thread reads its holder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/guid.h"
#include "mtl/mtl_arg_type.h"
#include "mtl/mtl_arg_value.h"

namespace mtl {

class CMtlFeatureSet;
class CMTLStream;

class CMTLCommandArgs {
public:
    using ptr_t = boost::shared_ptr<CMTLCommandArgs>;
    using blob_ptr_t = boost::shared_ptr<cnt::array_t<char>>;
    using args_vector_ptr_t = boost::shared_ptr<std::vector<ptr_t>>;
    template <typename T>
    using vector_ptr_t = boost::shared_ptr<std::vector<T>>;
    using entries_t = std::map<std::string, SMTLArgValue>;

    // The largest element count GetInnerArrayWithPrefix accepts: it makes one set per element
    // before it looks at any key, so a peer's count must not decide how much is allocated.
    // Far above any array the system sends.
    static constexpr int kMaxInnerArrayCount = 65536;

    // An empty set; prefer Create.
    CMTLCommandArgs() = default;
    CMTLCommandArgs(const CMTLCommandArgs&) = delete;
    CMTLCommandArgs& operator=(const CMTLCommandArgs&) = delete;

    // A new empty set (no entries, no blob).
    static ptr_t Create();

    // ---- Type names ------------------------------------------------------------------------
    // Exact, case-sensitive lookups in the process-wide tables. An unknown name fails with
    // "Agent: Failed to convert string representation of argument type into enum
    // representation", an unknown number with "Agent: Failed to convert enum representation of
    // argument type into string representation"; tables that could not be built make both fail
    // with "MTL arguments static map is not initialized.". Safe in any thread.
    static EMTLArgType TypeFromName(const std::string& name);
    static std::string TypeToName(EMTLArgType type);
    // 17 to 32.
    static bool IsArrayType(EMTLArgType type);
    // 14 and 30.
    static bool IsNestedType(EMTLArgType type);

    // ---- Kind checks (texts in the file comment; `key` names the entry in the text) -----------
    static void CheckNotNested(const std::string& key, const SMTLArgValue& value);
    static void CheckArrayKind(const std::string& key, const SMTLArgValue& value);
    static void CheckScalarKind(const std::string& key, const SMTLArgValue& value);
    static void CheckNestedKind(const std::string& key, const SMTLArgValue& value);

    // Splits "prefix[index].key": index = the text between the first "[" and the first "]"
    // read as util::from_string<int> (0 when it holds no number), key name = everything after
    // the first "." (dots included). Fails with "CMTLCommandArgs::ExtractIndexAndKeyName(<code>):
    // Full name has incorrect format.": code 1 when "[", "]" or "." is missing, 2 when "[" comes
    // after "]" or "]" after ".", 3 when the index is empty. The outputs change only on success.
    static void ExtractIndexAndKeyName(const std::string& full_name, int& index, std::string& key_name);

    // ---- Structure -----------------------------------------------------------------------
    bool Contains(const std::string& key) const;
    // The entry's type; absent: the "does not exist" text.
    EMTLArgType GetType(const std::string& key) const;
    // Removes every entry; the blob stays.
    void Clear();
    // A blob is attached and holds at least one byte.
    bool HasBinaryBlob() const;
    // Replaces the blob pointer (shared, not copied); null detaches.
    void AttachBinaryBlob(blob_ptr_t blob);
    // The blob pointer; the set is left without one.
    blob_ptr_t TakeBinaryBlob();

    // ---- Scalar getters ------------------------------------------------------------------
    std::string GetString(const std::string& key) const;
    // The text GetString copies, without the copy (it lives as long as the entry); fails as
    // GetString.
    const std::string& string_value(const std::string& key) const;
    std::string GetPassword(const std::string& key) const;
    std::string GetBlob(const std::string& key) const;
    // util::utf8_to_wide (fails on malformed UTF-8).
    std::wstring GetWString(const std::string& key) const;
    // util::from_string<int>, then range-tested into 16 bits: a number outside the type raises
    // the cast error of range_cast (exc::CRuntimeExcWithStack) instead of keeping its low bits.
    int16_t GetInt16(const std::string& key) const;
    uint16_t GetUInt16(const std::string& key) const;
    // util::from_string: no number gives 0, out of range the type's limit.
    int32_t GetInt32(const std::string& key) const;
    uint32_t GetUInt32(const std::string& key) const;
    int64_t GetInt64(const std::string& key) const;
    // util::str_to_ullong: a text without digits fails with its text.
    uint64_t GetUInt64(const std::string& key) const;
    // guid::guid_t::FromAString (braces optional, either case).
    guid::guid_t GetGuid(const std::string& key) const;
    // Exactly "true" or "false"; anything else fails with the boolean text.
    bool GetBoolean(const std::string& key) const;
    // The decoded bytes.
    std::string GetBase64(const std::string& key) const;
    // A new vector of the decoded bytes.
    vector_ptr_t<char> GetBinaryBlob(const std::string& key) const;
    double GetDouble(const std::string& key) const;
    // "%Y-%m-%d %H:%M:%S" through util::CDateTime::Parse / datetime::CDateTime::Parse (UTC).
    util::CDateTime GetDateTime(const std::string& key) const;
    datetime::CDateTime GetUtcDateTime(const std::string& key) const;

    // ---- Getters with a default: the default when the key is absent, otherwise exactly the
    // getter above (its failures included) ----------------------------------------------------
    std::string GetString(const std::string& key, const std::string& default_value) const;
    std::wstring GetWString(const std::string& key, const std::wstring& default_value) const;
    int32_t GetInt32(const std::string& key, int32_t default_value) const;
    int64_t GetInt64(const std::string& key, int64_t default_value) const;
    uint32_t GetUInt32(const std::string& key, uint32_t default_value) const;
    uint64_t GetUInt64(const std::string& key, uint64_t default_value) const;
    bool GetBoolean(const std::string& key, bool default_value) const;
    // The very vector passed in when absent.
    vector_ptr_t<std::string> GetStringArray(const std::string& key,
                                             const vector_ptr_t<std::string>& default_value) const;

    // ---- Array getters: a new vector, each element converted as by the scalar getter ---------
    vector_ptr_t<std::string> GetStringArray(const std::string& key) const;
    vector_ptr_t<std::string> GetPasswordArray(const std::string& key) const;
    vector_ptr_t<std::string> GetBlobArray(const std::string& key) const;
    vector_ptr_t<std::wstring> GetWStringArray(const std::string& key) const;
    vector_ptr_t<int16_t> GetInt16Array(const std::string& key) const;
    vector_ptr_t<uint16_t> GetUInt16Array(const std::string& key) const;
    vector_ptr_t<int32_t> GetInt32Array(const std::string& key) const;
    vector_ptr_t<uint32_t> GetUInt32Array(const std::string& key) const;
    vector_ptr_t<int64_t> GetInt64Array(const std::string& key) const;
    vector_ptr_t<uint64_t> GetUInt64Array(const std::string& key) const;
    vector_ptr_t<guid::guid_t> GetGuidArray(const std::string& key) const;
    vector_ptr_t<bool> GetBooleanArray(const std::string& key) const;
    vector_ptr_t<std::string> GetBase64Array(const std::string& key) const;
    vector_ptr_t<double> GetDoubleArray(const std::string& key) const;
    vector_ptr_t<util::CDateTime> GetDateTimeArray(const std::string& key) const;

    // ---- Scalar setters: insert or replace the whole entry ------------------------------------
    void SetString(const std::string& key, const std::string& value);
    // EString, the text as UTF-8.
    void SetWString(const std::string& key, const std::wstring& value);
    void SetPassword(const std::string& key, const std::string& value);
    // "true" / "false".
    void SetBoolean(const std::string& key, bool value);
    void SetInt16(const std::string& key, int16_t value);
    void SetUInt16(const std::string& key, uint16_t value);
    void SetInt32(const std::string& key, int32_t value);
    void SetUInt32(const std::string& key, uint32_t value);
    void SetInt64(const std::string& key, int64_t value);
    void SetUInt64(const std::string& key, uint64_t value);
    // The braced lower-case text.
    void SetGuid(const std::string& key, const guid::guid_t& value);
    // Base64 of the bytes.
    void SetBase64(const std::string& key, const std::string& bytes);
    // The bytes as given.
    void SetBlob(const std::string& key, const std::string& bytes);
    // EBinaryBlob, Base64 of the bytes (an argument value; the set's own blob is not touched).
    // A null vector fails with "CMTLCommandArgs::SetBinaryBlob(): Incorrect parameter <value: {null}>".
    void SetBinaryBlob(const std::string& key, const std::vector<char>& bytes);
    void SetBinaryBlob(const std::string& key, const vector_ptr_t<char>& bytes);
    // Six significant digits, fixed or exponent form as printf's %g: 3.14159265 gives
    // "3.14159", 1e8 "1e+08".
    void SetDouble(const std::string& key, double value);
    // "%Y-%m-%d %H:%M:%S" (the seconds as UTC fields).
    void SetDateTime(const std::string& key, const util::CDateTime& value);
    void SetDateTime(const std::string& key, const datetime::CDateTime& value);
    // A scalar of any type, unchecked: use scalar type numbers only.
    void SetValue(const std::string& key, const std::string& text, EMTLArgType type);

    // ---- Array setters: always a new vector, elements as for the scalar setter ----------------
    // Any type, unchecked: use array type numbers other than EMtlArgsArray only.
    void SetArray(const std::string& key, const std::vector<std::string>& elements, EMTLArgType type);
    void SetArray(const std::string& key, const vector_ptr_t<std::string>& elements, EMTLArgType type);
    void SetStringArray(const std::string& key, const std::vector<std::string>& elements);
    void SetStringArray(const std::string& key, const vector_ptr_t<std::string>& elements);
    void SetWStringArray(const std::string& key, const std::vector<std::wstring>& elements);
    void SetWStringArray(const std::string& key, const vector_ptr_t<std::wstring>& elements);
    void SetPasswordArray(const std::string& key, const vector_ptr_t<std::string>& elements);
    void SetBooleanArray(const std::string& key, const std::vector<bool>& elements);
    void SetBooleanArray(const std::string& key, const vector_ptr_t<bool>& elements);
    void SetInt16Array(const std::string& key, const vector_ptr_t<int16_t>& elements);
    void SetUInt16Array(const std::string& key, const std::vector<uint16_t>& elements);
    void SetUInt16Array(const std::string& key, const vector_ptr_t<uint16_t>& elements);
    void SetInt32Array(const std::string& key, const vector_ptr_t<int32_t>& elements);
    void SetUInt32Array(const std::string& key, const std::vector<uint32_t>& elements);
    void SetUInt32Array(const std::string& key, const vector_ptr_t<uint32_t>& elements);
    void SetInt64Array(const std::string& key, const vector_ptr_t<int64_t>& elements);
    void SetUInt64Array(const std::string& key, const std::vector<uint64_t>& elements);
    void SetUInt64Array(const std::string& key, const vector_ptr_t<uint64_t>& elements);
    void SetGuidArray(const std::string& key, const std::vector<guid::guid_t>& elements);
    void SetGuidArray(const std::string& key, const vector_ptr_t<guid::guid_t>& elements);
    // Each element Base64-encoded.
    void SetBase64Array(const std::string& key, const vector_ptr_t<std::string>& elements);
    void SetBlobArray(const std::string& key, const vector_ptr_t<std::string>& elements);
    void SetDoubleArray(const std::string& key, const vector_ptr_t<double>& elements);
    void SetDateTimeArray(const std::string& key, const vector_ptr_t<util::CDateTime>& elements);

    // ---- Nested sets -----------------------------------------------------------------------
    // Stores the very set (shared): later changes through the caller's pointer show.
    void SetMtlArgs(const std::string& key, const ptr_t& args);
    // A Clone of the nested set.
    ptr_t GetMtlArgs(const std::string& key) const;
    // Stores a new vector with a Clone of each element.
    void SetMtlArgsArray(const std::string& key, const args_vector_ptr_t& elements);
    // A new vector with a Clone of each element.
    args_vector_ptr_t GetMtlArgsArray(const std::string& key) const;
    // A deep copy of every entry; the blob is not copied.
    ptr_t Clone() const;

    // ---- Whole-set operations (deep copies; the blobs are never touched) -----------------------
    // All keys in key order.
    vector_ptr_t<std::string> GetKeys() const;
    // Absent is no error.
    void Remove(const std::string& key);
    // Inserts copies of the source's entries whose keys are absent here.
    void Merge(const CMTLCommandArgs& source);
    // Replaces the target's entries by copies of the source's. Null fails with
    // "CMTLCommandArgs::Move(): Incorrect parameter <target: {null}>" (checked first) or
    // "... <source: {null}>".
    static void Move(const ptr_t& target, const ptr_t& source);
    // Prefix matches ignore ASCII case: the entries whose key starts with prefix + ".", under
    // their own keys / with the first len(prefix) + 1 bytes cut off.
    ptr_t GetArgsWithPrefix(const std::string& prefix) const;
    ptr_t GetInnerArgsWithPrefix(const std::string& prefix) const;
    // Stores a copy of every source entry under prefix + "." + its key, replacing what is there.
    void SetArgsWithPrefix(const CMTLCommandArgs& source, const std::string& prefix);
    // Rebuilds an array of sets from the count key prefix + ".Count" (exact) and the item keys
    // "prefix[index].name" (prefix ignoring case), split by ExtractIndexAndKeyName over the whole
    // key. Failures, "CMTLCommandArgs::GetInnerArrayWithPrefix(): " followed by:
    //   no count key                  "Failed to extract array of arguments with prefix '<prefix>'."
    //   count < 0 or above kMaxInnerArrayCount   "Incorrect <count: <count>> value."
    //   index outside the count       "Array index out of a range. Count = <count>, FullKeyName = '<key>'."
    // and the failures of GetString and ExtractIndexAndKeyName.
    args_vector_ptr_t GetInnerArrayWithPrefix(const std::string& prefix) const;
    // The log dump: per entry in key order "  (<type>) <key> = <value>\n", arrays as rows of
    // cells inside "  {" / "  }"; password entries left out; "" for a set without entries. A
    // value (or array element) longer than kMaxDumpedValueBytes, more than a log record keeps,
    // shows as its length only ("{EString: 67108864 bytes}"), so that a dump costs little beside
    // the command and shows no part of a value it cannot show whole.
    static constexpr size_t kMaxDumpedValueBytes = 65536;
    std::string Dump() const;

    // ---- Documents ------------------------------------------------------------------------
    // The "MTLCommandArgs" document, compact (one line): one "Item" (key, type, value) per
    // entry, values escaped by the feature set, nested sets as their own documents. An array
    // element holding a line feed cannot be carried without feature 1 and fails with
    // "CMTLCommandArgs::ToXml(): Array element of argument '<key>' contains a line feed, which
    // the escaping of the feature set cannot carry." (also inside nested sets).
    std::string ToXml(const CMtlFeatureSet& features) const;
    // Replaces all entries by those of the document (the blob stays). Failures, each prefixed
    // "Agent: Failed to parse MTL command arguments: ": "Root node 'MTLCommandArgs' is not
    // found" (also for text that is not XML or nests too deep), "Unexpected item node (expected:
    // 'Item', received: '<name>')", "Attribute '<key|value|type>' is not found" (checked in that
    // order), "Nested arguments are deeper than 64 levels"; an unknown type name and a bad escape
    // fail with their own texts, unwrapped. A failed parse leaves the set with the entries read
    // so far.
    void ParseXml(const CMtlFeatureSet& features, const std::string& text);
    // WriteMessage of ToXml / removes all entries, then ParseXml of ReadMessage.
    void WriteTo(const CMtlFeatureSet& features, CMTLStream& stream) const;
    void ReadFrom(const CMtlFeatureSet& features, CMTLStream& stream);
    // The blob as the stream's binary payload (nothing when there is no non-empty blob) / the
    // next payload into a new blob (an empty payload keeps the blob). Without feature 10:
    // "CMTLCommandArgs::WriteBinary(): mutual transfer of binary data is not supported"; a stream
    // that does not support feature 10: "CMTLCommandArgs::WriteBinary(): stream doesn't support
    // binary data transfer" (ReadBinary the same with its own name).
    void WriteBinary(const CMtlFeatureSet& features, CMTLStream& stream) const;
    void ReadBinary(const CMtlFeatureSet& features, CMTLStream& stream);
    // The escaping the feature set selects: feature 1 (full) over feature 0 (legacy); neither
    // fails with "CMTLCommandArgs::SerialValue(): Failed to serialize value. No one
    // serialization algorithm can be used." / "CMTLCommandArgs::UnserialValue(): Failed to
    // deserialize value. No one deserialization algorithm can be used.".
    static std::string SerialValue(const CMtlFeatureSet& features, const std::string& text);
    static std::string UnserialValue(const CMtlFeatureSet& features, const std::string& text);

private:
    // The entry under `key`; absent: the "does not exist" text.
    const SMTLArgValue& find_entry(const std::string& key) const;
    // Inserts or replaces the whole entry.
    void store(const std::string& key, SMTLArgValue value);
    // The element texts of an array entry (GetStringArray without the copy into a shared vector).
    const std::vector<std::string>& array_texts(const std::string& key) const;
    // The document reader and writer (mtl_command_args_xml.cpp).
    struct document_access;

    entries_t entries_;
    blob_ptr_t binary_blob_;
};

}  // namespace mtl
