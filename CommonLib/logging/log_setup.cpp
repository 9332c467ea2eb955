#include "CommonLib/logging/log_setup.h"

#include <unistd.h>

#include <atomic>
#include <exception>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file_creation.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/stdout_log_file.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/signal_setup.h"

namespace logging {
namespace {

std::atomic<bool> g_debug{false};

}  // namespace

bool is_debug_log_enabled() {
    return g_debug.load();
}

bool install_log_receiver(const std::list<std::string>& paths, bool hide_sensitive, bool cleanup,
                          bool nofollow, std::list<std::string>& messages) {
    messages.push_back("LOG: Initializing log file for process with PID " +
                       util::to_string(static_cast<long>(::getpid())));
    const boost::shared_ptr<receiver::log_file_t> receiver =
        paths.empty() ? create_stdout_log(messages) : create_log_file(paths, nofollow, messages);
    if (!receiver) {
        return false;
    }
    const boost::shared_ptr<log_t> log = log_t::instance();
    log->set_receiver(receiver);
    log->set_hide_sensitive_data(hide_sensitive);
    log->set_rotation_enabled(cleanup);
    if (!paths.empty()) {
        posix::SetSignalLogPath(receiver->path());
    }
    return true;
}

void write_log_messages(const std::list<std::string>& messages) {
    for (const std::string& line : messages) {
        general_section().message(line);
    }
}

void init_log_with_flags(const std::string& path, bool debug, bool hide_sensitive, bool cleanup,
                         bool nofollow) {
    try {
        g_debug.store(debug);
        std::list<std::string> paths;
        if (!path.empty()) {
            paths.push_back(path);
        }
        std::list<std::string> messages;
        install_log_receiver(paths, hide_sensitive, cleanup, nofollow, messages);
        write_log_messages(messages);
    } catch (const std::exception&) {
        // The process goes on without a log file.
    }
}

}  // namespace logging
