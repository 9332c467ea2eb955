// What the commanders' tests share: a timing that notices an ending agent quickly, and argument
// sets to and from their line form.
#pragma once

#include <string>

#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "service/commanders/agent_common.h"

namespace test_support {

// The service's timing, but looking for an ending agent often, so the tests do not wait for the
// poll.
inline commanders::agent_timing_t quick_timing() {
    commanders::agent_timing_t timing;
    timing.exit_wait.poll_ms = 20;
    return timing;
}

// An argument set read from its line form.
inline mtl::CMTLCommandArgs::ptr_t parse_args(const std::string& line) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->ParseXml(*mtl::CMtlFeatureSet::CreateLocal(), line);
    return args;
}

// The line form of an argument set.
inline std::string args_line(const mtl::CMTLCommandArgs& args) {
    return args.ToXml(*mtl::CMtlFeatureSet::CreateLocal());
}

}  // namespace test_support
