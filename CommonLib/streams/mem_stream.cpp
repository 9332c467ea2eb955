#include "CommonLib/streams/mem_stream.h"

#include "CommonLib/errors/runtime_exc.h"

namespace io {
namespace detail {

void throw_not_mem_dev() {
    throw exc::runtime_exc_t("Failed to cast binary stream device to memory RW device object.");
}

}  // namespace detail
}  // namespace io
