#include "CommonLib/files/posix_xattrs.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/record_io.h"
#include "CommonLib/files/xattr_util.h"

const PosixXattrs::entry_t& PosixXattrs::At(size_t index) const {
    if (index >= entries_.size()) {
        throw exc::runtime_exc_t("PosixXattrs out-of-bounds access");
    }
    return entries_[index];
}

bool PosixXattrs::Find(const std::string& name, std::vector<uint8_t>& value) const {
    for (const entry_t& entry : entries_) {
        if (entry.name == name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

bool PosixXattrs::Find(const std::string& name, std::string& value) const {
    std::vector<uint8_t> bytes;
    if (!Find(name, bytes)) {
        return false;
    }
    value.assign(bytes.begin(), bytes.end());
    return true;
}

void PosixXattrs::Add(const std::string& name, const std::vector<uint8_t>& value) {
    entries_.push_back(entry_t{name, value});
}

void PosixXattrs::Collect(const std::string& path) {
    *this = CXAttrUtil::List(path, false);
}

void PosixXattrs::Apply(const std::string& path) const {
    try {
        for (const entry_t& entry : entries_) {
            CXAttrUtil::SetValue(path, entry.name, entry.value, false);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to apply xattrs to file [%1].", path, e);
    }
}

void PosixXattrs::Serialize(io::io_dev_redirector_t& stream) const {
    try {
        util::detail::write_u32(stream, util::detail::length32(entries_.size()));
        for (const entry_t& entry : entries_) {
            util::detail::write_u32(stream, util::detail::length32(entry.name.size()));
            util::detail::write_bytes(stream, entry.name.data(), entry.name.size());
            util::detail::write_u32(stream, util::detail::length32(entry.value.size()));
            util::detail::write_bytes(stream, entry.value.data(), entry.value.size());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize xattrs.", e);
    }
}

void PosixXattrs::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        // Entries are appended as they arrive: the announced count reserves nothing.
        std::vector<entry_t> entries;
        const uint32_t count = util::detail::read_u32(stream);
        for (uint32_t i = 0; i < count; ++i) {
            entry_t entry;
            entry.name = util::detail::read_text(stream, util::detail::read_u32(stream));
            entry.value = util::detail::read_block(stream, util::detail::read_u32(stream));
            entries.push_back(std::move(entry));
        }
        entries_.swap(entries);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize xattrs.", e);
    }
}
