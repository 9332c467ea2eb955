// PosixXattrs: the extended attributes of a file as an ordered list of name and value pairs,
// read from a path, written back to another and carried in the file metadata record:
//
//   PosixXattrs xattrs;
//   xattrs.Collect(source);          // the link itself, never its target
//   xattrs.Apply(target);            // attributes of target not in the list stay
//
// Block layout, little-endian u32 words: the count, then per entry the name length, the name
// (no terminator), the value length and the value. A plain value without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace io {
class io_dev_redirector_t;
}  // namespace io

class PosixXattrs {
public:
    // A name and its value bytes (possibly none).
    struct entry_t {
        std::string name;
        std::vector<uint8_t> value;

        bool operator==(const entry_t& other) const { return name == other.name && value == other.value; }
    };

    size_t Size() const { return entries_.size(); }
    // The entry at `index`; an index not below Size() raises exc::runtime_exc_t "PosixXattrs
    // out-of-bounds access".
    const entry_t& At(size_t index) const;
    // The value of the first entry with exactly `name`, copied out; false and `value` untouched
    // when there is none. The string form copies the bytes as they are.
    bool Find(const std::string& name, std::vector<uint8_t>& value) const;
    bool Find(const std::string& name, std::string& value) const;
    // Appends a copy.
    void Add(const std::string& name, const std::vector<uint8_t>& value);

    // Replaces the list by the attributes of the path itself (CXAttrUtil::List without following
    // a link). Fails as CXAttrUtil::List.
    void Collect(const std::string& path);
    // Sets every entry in order on the path itself (CXAttrUtil::SetValue without following a
    // link). The first failure ends it with the trace line "Failed to apply xattrs to file
    // [%1]."; entries written before it stay.
    void Apply(const std::string& path) const;

    // The block. A length beyond 32 bits raises the cast error; failures get the trace line
    // "Failed to serialize xattrs.".
    void Serialize(io::io_dev_redirector_t& stream) const;
    // Replaces the list by a block read back. A short word raises "Failed to retrieve value from
    // the binary stream: received less bytes (%1) than expected (%2).", a short name "Failed to
    // retrieve string from the IO device: received less bytes (%1) than expected (%2)."; names
    // and values longer than 64 MiB are refused. Failures get the trace line "Failed to
    // deserialize xattrs." and leave the list as it was.
    void Deserialize(io::io_dev_redirector_t& stream);

    bool operator==(const PosixXattrs& other) const { return entries_ == other.entries_; }
    bool operator!=(const PosixXattrs& other) const { return !(*this == other); }

private:
    std::vector<entry_t> entries_;
};
