#include "agents/framework/run_command.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

constexpr int kPollIntervalMs = 100;

void set_core_limit(rlim_t limit) {
    const rlimit value{limit, limit};
    if (::setrlimit(RLIMIT_CORE, &value) != 0) {
        logging::dmn_section().warning_with_exception("Failed to set the core file size limit.",
                                                      errno_exc_t("setrlimit(RLIMIT_CORE) failed.", errno));
    }
}

}  // namespace

void RunCommand(const std::string& command, const std::vector<std::string>& arguments,
                std::string& error_output, std::string& standard_output, int timeout_ms,
                const boost::optional<int>& umask, bool log_command_line, bool reset_signal_handlers) {
    try {
        CChildProcess::SStartParams params(logging::dmn_section(), arguments, true);
        if (umask) {
            params.SetUmask(static_cast<mode_t>(*umask));
        }
        params.SetLogCommandLine(log_command_line).SetResetSignalHandlers(reset_signal_handlers);
        const auto child = boost::make_shared<CChildProcess>(command, params);
        const auto out = boost::make_shared<std::string>();
        const auto err = boost::make_shared<std::string>();
        child->StartOutputReading(out, err);
        const int code = timeout_ms < 1 ? child->WaitForExit() : child->Wait(timeout_ms, kPollIntervalMs);
        standard_output = util::str_trim_right(*out, "\n");
        error_output = util::str_trim_right(*err, "\n");
        if (code != 0) {
            const std::string failed = format_message("Child process has failed. Exit code: [%1].", code);
            exc::runtime_exc_t failure(error_output.empty() ? failed : error_output);
            if (!error_output.empty()) {
                failure.add_trace(failed);
            }
            failure.set_code(code);
            throw failure;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to run command [%1] %2.", command,
                                arguments.empty() ? "without arguments" : "with arguments", e);
    }
}

std::string RunCommandLogged(const std::string& command, const std::vector<std::string>& arguments,
                             bool fail_on_error_output, int timeout_ms, const boost::optional<int>& umask,
                             bool log_command_line, bool reset_signal_handlers) {
    logging::log_section_t& log = logging::dmn_section();
    logging::trace_t trace(log, format_message("Running [%1]", command));
    std::string error_output;
    std::string standard_output;
    RunCommand(command, arguments, error_output, standard_output, timeout_ms, umask, log_command_line,
               reset_signal_handlers);
    if (!standard_output.empty()) {
        log.message(standard_output);
    }
    if (!error_output.empty()) {
        if (fail_on_error_output) {
            throw exc::runtime_exc_t(error_output);
        }
        log.warning(error_output);
    }
    trace.close();
    return standard_output;
}

void LogOpenFiles(const std::string& path) {
    if (path.empty()) {
        return;
    }
    try {
        // The path is one argument of lsof itself: no shell ever sees it.
        RunCommandLogged("lsof", {path}, false, 0, boost::none, true, true);
    } catch (const std::exception& e) {
        logging::dmn_section().warning_with_exception("Failed to run lsof for path: [%1].", path, e);
    }
}

std::string ReadCommandOutput(const std::string& command_line) {
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command_line.c_str(), "r"), ::pclose);
    if (!pipe) {
        throw errno_exc_t("Failed to execute %1.", command_line, errno);
    }
    std::string output;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, count);
    }
    return output;
}

core_dump_settings_t& core_dump_settings_t::instance() {
    static core_dump_settings_t settings;
    return settings;
}

void EnableCoreDumps() {
    set_core_limit(RLIM_INFINITY);
}

void DisableCoreDumps() {
    set_core_limit(0);
}

void SetCoreDumpLocation(core_dump_settings_t& settings, const std::string& path,
                         const std::string& dump_name) {
    std::string directory;
    std::string name;
    util::fs_split_path(path, directory, name);
    if (!directory.empty()) {
        settings.folder = directory;
    }
    settings.dump_name = dump_name;
}

void GenerateCoreDump(const core_dump_settings_t& settings) {
    if (!CAgentOptions::Instance().GetLinuxGcoreDumpEnabled()) {
        return;
    }
    try {
        const std::string prefix = format_message("%1.Core.Dump", settings.dump_name);
        const std::string pid = util::to_string(static_cast<long>(::getpid()));
        const std::string file_name = format_message("%1.%2", prefix, pid);
        logging::trace_t trace(logging::dmn_section(),
                               format_message("Generate core dump. PID: [%1], Folder: [%2], Dump name: [%3].",
                                              pid, settings.folder, file_name));
        std::string error_output;
        std::string standard_output;
        RunCommand("gcore", {"-o", prefix, pid}, error_output, standard_output, 0, boost::none, true, true);
        util::fs_file_rename(file_name, util::fs_combine_path(settings.folder, file_name));
        trace.close();
    } catch (const std::exception& e) {
        logging::dmn_section().warning_with_exception("Failed to generate core dump with gcore.", e);
    }
}

std::string GetDefaultLogPath(const std::string& file_name) {
    return util::fs_combine_path("/var/log/kavor", file_name);
}

}  // namespace posix
