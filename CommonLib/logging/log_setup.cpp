#include "CommonLib/logging/log_setup.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/files/fs_functions.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file_creation.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/stdout_log_file.h"
#include "CommonLib/text/log_name_packing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/signal_setup.h"

namespace logging {

namespace {

std::atomic<bool> g_debug{false};

// Tokens between ","; empty ones are dropped, nothing is trimmed.
std::vector<std::string> split_tokens(const std::string& spec) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string::npos) {
            end = spec.size();
        }
        if (end > start) {
            tokens.push_back(spec.substr(start, end - start));
        }
        start = end + 1;
    }
    return tokens;
}

}  // namespace

void init_log(const std::string& spec, bool hide_sensitive) {
    try {
        std::list<std::string> messages;
        std::list<std::string> paths;
        bool cleanup = false;
        bool nofollow = false;
        bool installed = false;
        if (parse_log_spec(spec, paths, messages, cleanup, nofollow)) {
            installed = install_log_receiver(paths, hide_sensitive, cleanup, nofollow, messages);
            if (installed) {
                messages.push_back("LOG: " + get_log_path());
            }
        }
        if (!installed) {
            messages.push_back("LOG: <error, logs disabled>");
        }
        write_log_messages(messages);
    } catch (const std::exception& e) {
        std::cout << "Unable to create log," << e.what() << "\n" << std::flush;
    }
}

void init_log_with_flags(const std::string& path, bool debug, bool hide_sensitive, bool cleanup,
                         bool nofollow) {
    g_debug.store(debug, std::memory_order_relaxed);
    std::list<std::string> messages;
    std::list<std::string> paths;
    if (!path.empty()) {
        paths.push_back(path);
    }
    try {
        install_log_receiver(paths, hide_sensitive, cleanup, nofollow, messages);
    } catch (const std::exception&) {
        // The receivers report into `messages`; anything else leaves the log as it was.
    }
    write_log_messages(messages);
}

bool parse_log_spec(const std::string& spec, std::list<std::string>& paths, std::list<std::string>& messages,
                    bool& cleanup, bool& nofollow) {
    messages.push_back("LOG: Parsing log parameters ...");
    for (const std::string& token : split_tokens(spec)) {
        if (token == "flush" || token == "cout" || token == "cerr") {
            continue;
        }
        if (token == "debug") {
            g_debug.store(true, std::memory_order_relaxed);
        } else if (token == "cleanup") {
            cleanup = true;
        } else if (token == "nofollow") {
            nofollow = true;
        } else if (token[0] == '+' || token[0] == '-') {
            continue;
        } else {
            paths.push_back(util::unpack_log_name(token));
        }
    }
    return !paths.empty();
}

bool install_log_receiver(const std::list<std::string>& paths, bool hide_sensitive, bool cleanup,
                          bool nofollow, std::list<std::string>& messages) {
    messages.push_back("LOG: Initializing log file for process with PID " + util::to_string(getpid()));
    const boost::shared_ptr<receiver::log_file_t> receiver =
        paths.empty() ? create_stdout_log(messages) : create_log_file(paths, nofollow, messages);
    if (!receiver) {
        return false;
    }
    const boost::shared_ptr<log_t> log = log_t::instance();
    if (!log) {
        return false;
    }
    log->set_receiver(receiver);
    log->set_hide_sensitive_data(hide_sensitive);
    log->set_rotation_enabled(cleanup);
    if (!paths.empty()) {
        posix::SetSignalLogPath(receiver->path());
    }
    return true;
}

std::string get_log_path() {
    const boost::shared_ptr<log_t> log = log_t::instance();
    const boost::shared_ptr<receiver::log_file_t> receiver = log ? log->get_receiver() : nullptr;
    return receiver ? receiver->path() : std::string();
}

bool is_debug_log_enabled() {
    return g_debug.load(std::memory_order_relaxed);
}

void write_log_messages(const std::list<std::string>& messages) {
    for (const std::string& line : messages) {
        general_section().message(line);
    }
    // The end of every set-up: what it wrote is in the file before the program goes on.
    if (const boost::shared_ptr<log_t> log = log_t::instance()) {
        log->write_out();
    }
}

void recreate_log_file() {
    std::list<std::string> messages{"LOG: Recreating log file ..."};
    const std::string path = get_log_path();
    const boost::shared_ptr<log_t> log = log_t::instance();
    if (path.empty() || !log) {
        return;
    }
    log->set_receiver(nullptr);
    try {
        util::fs_delete_file(path);
    } catch (const std::exception& e) {
        messages.push_back("Error: " + std::string(e.what()));
    }
    const boost::shared_ptr<receiver::log_file_t> receiver = create_log_file(path, false, messages);
    if (receiver) {
        log->set_receiver(receiver);
        write_log_messages(messages);
    }
}

void disable_log() {
    if (const boost::shared_ptr<log_t> log = log_t::instance()) {
        log->disable();
    }
}

}  // namespace logging
