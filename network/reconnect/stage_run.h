// What the two stages of a reconnectable channel share around their cycles.
//
//   run_attached_stage(*holder_, "Reconnectable sender has failed.", [this] { send_loop(); });
//   catch (const std::exception& e) {
//       require_reconnected(engine_->reconnect(), e);   // restored: the loop runs the next cycle
//   }
#pragma once

#include <exception>
#include <functional>

#include "network/reconnect/io_dev_holder.h"

namespace alglib {
namespace reconnect {

// Counts the stage in on the holder's gate, runs `body`, counts it out; the last stage out
// empties the holder, whether `body` returned or threw. A failure gets the trace line
// `failure_trace`.
void run_attached_stage(io_dev_holder_t& holder, const char* failure_trace,
                        const std::function<void()>& body);

// After a failed cycle, the reconnect's outcome (reconnect_engine_t codes): returns when the
// connection was restored (2), so the next cycle runs; 1 warns and throws force_close_exc_t
// "Connection was forcibly closed."; anything else rethrows `error` with the trace line "Failed
// to perform IO device reconnection.". Call from within the handler of `error`.
void require_reconnected(int outcome, const std::exception& error);

}  // namespace reconnect
}  // namespace alglib
