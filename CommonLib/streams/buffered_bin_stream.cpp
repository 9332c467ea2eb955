#include "CommonLib/streams/buffered_bin_stream.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace io {

buffered_bin_stream_tt::buffered_bin_stream_tt(const boost::shared_ptr<io_dev_t>& device)
    : binary_stream_tt(
          boost::make_shared<buffered_io_dev_t>(device, buffered_io_dev_t::kDefaultCapacity, false)) {}

buffered_bin_stream_tt::buffered_bin_stream_tt(const boost::shared_ptr<io_dev_t>& device, without_cache_t)
    : binary_stream_tt(device) {}

void buffered_bin_stream_tt::flush() {
    buffered_io_dev_t* const cached = dynamic_cast<buffered_io_dev_t*>(stream_dev().get());
    if (cached == nullptr) {
        throw exc::runtime_exc_t("Failed to cast binary stream device to buffered device object.");
    }
    cached->flush();
}

}  // namespace io
