#include "CommonLib/logging/trace.h"
#include "CommonLib/text/build_identity.h"
#include "service/handlers/handlers.h"
#include "service/tpx_section.h"

namespace handlers {

// The one handler that lets a failure through: there is nothing it could fail on but the
// output tree itself.
void HandleGetVersion(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    logging::trace_t trace(service::tpx_section(), "Getting service version package");
    out.SetMultibyte("version", util::get_product_version());
    trace.ok();
}

}  // namespace handlers
