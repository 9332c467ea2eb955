#include "CommonLib/logging/stdout_log_file.h"

#include <exception>
#include <iostream>

namespace logging {
namespace receiver {
namespace {

const std::string& empty_text() {
    static const std::string* text = new std::string();
    return *text;
}

const std::string& new_line() {
    static const std::string* text = new std::string("\n");
    return *text;
}

// A plain array: the closing rule is written during static destruction, when a static
// std::string may already be gone.
struct rule_t {
    char text[stdout_log_file_t::kRuleWidth + 1];
    constexpr rule_t() : text() {
        for (size_t i = 0; i < stdout_log_file_t::kRuleWidth; ++i) {
            text[i] = '/';
        }
        text[stdout_log_file_t::kRuleWidth] = '\n';
    }
};
constexpr rule_t kRule;

void write_rule() {
    std::cout.write(kRule.text, sizeof kRule.text);
    std::cout.flush();
}

}  // namespace

stdout_log_file_t::stdout_log_file_t() {
    write_rule();
}

stdout_log_file_t::~stdout_log_file_t() {
    try {
        write_rule();
    } catch (const std::exception&) {
        // A destructor never throws; the closing rule is lost.
    }
}

void stdout_log_file_t::write(const std::string& record) {
    std::cout.write(record.data(), static_cast<std::streamsize>(record.size()));
}

const std::string& stdout_log_file_t::path() const {
    return empty_text();
}

const std::string& stdout_log_file_t::line_end() const {
    return new_line();
}

}  // namespace receiver

boost::shared_ptr<receiver::log_file_t> create_stdout_log(std::list<std::string>& messages) {
    try {
        return boost::shared_ptr<receiver::log_file_t>(new receiver::stdout_log_file_t());
    } catch (const std::exception& e) {
        try {
            messages.push_back("Error: Failed to initialize stdout log.");
            messages.push_back(std::string("Error: ") + e.what());
        } catch (const std::exception&) {
            // Nothing more can be reported.
        }
        return boost::shared_ptr<receiver::log_file_t>();
    }
}

}  // namespace logging
