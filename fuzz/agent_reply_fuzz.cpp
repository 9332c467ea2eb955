// An agent's answer to a command as the service reads it: a real child process (a shell script
// that prompts, reads the command's two lines and then writes the input as its reply) and the
// commanders' exchange over its pipes. The exchange fails with the library's error or returns
// the arguments that the reply's third line holds, and only for a reply of "Invoke", a result
// line and an arguments line; an agent that writes anything never makes the service hang or
// end.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "service/commanders/agent_common.h"

namespace {

using commanders::CAgentCommon;

// The agent program, made once: prompt, read the command's lines, answer with the reply file.
const std::string& agent_path() {
    static const std::string path = [] {
        const std::string script = fuzz_support::temp_folder() + "/agent";
        std::ofstream(script, std::ios::trunc) << "#!/bin/sh\n"
                                                  "echo '>'\n"
                                                  "read -r command_line\n"
                                                  "read -r arguments_line\n"
                                                  "exec cat \"$KAVOR_FUZZ_AGENT_REPLY\"\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("KAVOR_FUZZ_AGENT_REPLY", (fuzz_support::temp_folder() + "/reply").c_str(), 1);
        return script;
    }();
    return path;
}

// The reply's lines as the service's line reader cuts them: "\n" or a NUL byte ends a line,
// "\r" is dropped, and the bytes before the end are a last line.
std::vector<std::string> reply_lines(const std::string& reply) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (const char c : reply) {
        if (c == '\n' || c == '\0') {
            lines.push_back(line);
            line.clear();
            open = false;
        } else {
            open = true;
            if (c != '\r') {
                line.push_back(c);
            }
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::log_text_t::attach().take();
    const std::string& agent = agent_path();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::ofstream(fuzz_support::temp_folder() + "/reply", std::ios::trunc | std::ios::binary) << reply;

    commanders::agent_timing_t timing;
    timing.exit_wait.limit_seconds = 5;
    timing.exit_wait.poll_ms = 1;
    timing.reply_timeout = std::chrono::seconds(5);
    mtl::CMTLCommandArgs::ptr_t answer;
    try {
        CAgentCommon common(agent, "KavorZfsAgent.log", "ZfsAgent", "zfs", timing);
        answer = common.ExecuteCommand(
            {CAgentCommon::CommandElementLine("zfs", "Echo"), CAgentCommon::kFixedArgumentsLine});
    } catch (const exc::exc_base_t&) {
    }
    fuzz_support::log_text_t::attach().take();
    if (!answer) {
        return 0;
    }
    const std::vector<std::string> lines = reply_lines(reply);
    KAVOR_FUZZ_CHECK(lines.size() >= 3 && lines[0] == "Invoke" && !lines[1].empty());
    const mtl::CMTLCommandArgs::ptr_t expected = mtl::CMTLCommandArgs::Create();
    const mtl::CMtlFeatureSet::ptr_t features = mtl::CMtlFeatureSet::CreateLocal();
    expected->ParseXml(*features, lines[2]);
    KAVOR_FUZZ_CHECK(answer->ToXml(*features) == expected->ToXml(*features));
    return 0;
}
