/*
 * Each stage is counted in on the holder's gate around its whole loop, and a failed cycle's
 * reconnect outcome becomes either a plain return, so that loop goes on, or an exception that
 * leaves it and ends here in the counting out.
 */
#include "network/reconnect/stage_run.h"

#include "CommonLib/errors/rethrow.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/channel_exceptions.h"

namespace alglib {
namespace reconnect {

void run_attached_stage(io_dev_holder_t& holder, const char* failure_trace,
                        const std::function<void()>& body) {
    const auto& lock = holder.get_lock();
    lock->add_stage();
    try {
        body();
    } catch (const std::exception& e) {
        // Counted out before the rethrow, which leaves the function and so skips the count-out
        // below.
        if (lock->remove_stage()) {
            holder.set_device(boost::shared_ptr<io::io_dev_t>());
        }
        exc::rethrow_with_trace(failure_trace, e);
    }
    if (lock->remove_stage()) {
        holder.set_device(boost::shared_ptr<io::io_dev_t>());
    }
}

void require_reconnected(int outcome, const std::exception& error) {
    if (outcome == 2) {
        return;
    }
    if (outcome == 1) {
        alg_section().warning("Connection was forcibly closed.");
        throw force_close_exc_t("Connection was forcibly closed.");
    }
    exc::rethrow_with_trace("Failed to perform IO device reconnection.", error);
}

}  // namespace reconnect
}  // namespace alglib
