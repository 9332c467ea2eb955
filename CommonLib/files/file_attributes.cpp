#include "CommonLib/files/file_attributes.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/detail/record_io.h"

void CFileAttributes::Serialize(io::io_dev_redirector_t& stream) const {
    try {
        util::detail::write_u32(stream, word_);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("CFileAttributes::Serialize: Can't serialize data.", e);
    }
}

void CFileAttributes::DeSerialize(io::io_dev_redirector_t& stream) {
    try {
        word_ = util::detail::read_u32(stream);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("CFileAttributes::DeSerialize: Can't deserialize data.", e);
    }
}
