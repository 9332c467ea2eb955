#include "CommonLib/streams/io_dev_adapter.h"

#include "CommonLib/errors/runtime_exc.h"

namespace io {
namespace detail {

void throw_adapter_method_missing(const char* method, const char* adapter) {
    throw exc::runtime_exc_t("Method [%1] not implemented for %2.", method, adapter);
}

}  // namespace detail
}  // namespace io
