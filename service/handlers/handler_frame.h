// The frame every method handler but HandleGetVersion runs in: a scope trace titled after the
// method on "tpx", one guarded block, and the failure step.
//
//   void HandleGetShareInfo(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
//       std::string dataset;
//       handlers::detail::handler_frame_t frame("Get share info", out);
//       frame.run([&] { dataset = in.GetMultibyte("dataset"); ... },
//                 [&](const std::string& what) {
//                     return format_positional("Failed to get share %1 due to: %2", dataset, what);
//                 });
//   }
//
// Success: the block's outputs, then "succeeded" true, and the trace closes without a line (or,
// with ending_t::kOk, with the title and " ok."). Failure (any standard exception): the failure
// text (the caller's formatter, given the exception's text) is logged at error level, then
// "errorMessage" and "succeeded" false are written, and the trace ends with " Failed.". Outputs
// written before the failure stay. Nothing is undone.
//
// A step that belongs after the reply is complete (the notifications of CreateBackup and
// RemoveBackup) goes to `after`: it runs once "succeeded" true is written, and its failure is
// only logged, so the reply never holds a second "succeeded".
#pragma once

#include <functional>
#include <string>

#include "mtl/invoke_output_args_builder.h"

namespace handlers {
namespace detail {

enum class ending_t { kClose, kOk };

class handler_frame_t {
public:
    using body_t = std::function<void()>;
    using failure_text_t = std::function<std::string(const std::string& what)>;

    handler_frame_t(std::string title, wrap::CInvokeOutputArgsBuilder& out,
                    ending_t ending = ending_t::kClose);

    // Never throws (but for want of memory while the reply is written).
    void run(const body_t& body, const failure_text_t& failure, const body_t& after = {});

private:
    const std::string title_;
    wrap::CInvokeOutputArgsBuilder& out_;
    const ending_t ending_;
};

}  // namespace detail
}  // namespace handlers
