#include "CommonLib/logging/log_section.h"

#include <cstdio>
#include <mutex>

#include "CommonLib/errors/exc_operations.h"

namespace logging {
namespace {

std::mutex& output_mutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: writes may come at exit
    return *mutex;
}

std::string make_name_column(const std::string& name) {
    std::string column = name;
    column.resize(log_section_t::kNameWidth, ' ');
    column += "| ";
    return column;
}

// The exception's text, or null when what() yields none.
const char* exception_text(const std::exception& e) noexcept {
    const char* what = e.what();
    return what != nullptr && *what != '\0' ? what : nullptr;
}

}  // namespace

log_section_t::log_section_t() : log_section_t(std::string()) {}

log_section_t::log_section_t(const std::string& name) : name_(name), name_column_(make_name_column(name)) {}

log_section_t::~log_section_t() = default;

void log_section_t::message(const std::string& text) {
    // Indentation belongs to the log object's per-thread counter, which is not attached yet.
    write(line_kind_t::info, 0, text);
}

void log_section_t::warning(const std::string& text) {
    write(line_kind_t::warning, 0, text);
}

void log_section_t::warning_with_exception(const std::string& text, const std::exception& e) noexcept {
    try {
        const char* what = exception_text(e);
        warning(what != nullptr ? text + "\n" + what : text);
    } catch (const std::exception&) {
        // The record is dropped, as every record that cannot be built.
    }
}

void log_section_t::error(const std::string& text) {
    write(line_kind_t::error, 0, text);
}

void log_section_t::error_exception(const std::exception& e) noexcept {
    try {
        exc::errno_guard_t keep;
        const char* what = exception_text(e);
        const uint64_t thread = exc::get_thread_id(e);
        std::string text = what != nullptr ? what : "Exception message is not available.";
        text += thread != 0 ? format_message("\nAn exception was thrown from thread [%1].", thread)
                            : format_message("\nAn exception was thrown from thread [%1].", "n/a");
        error(text);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_section_t::write(line_kind_t kind, int depth, const std::string& text) noexcept {
    exc::errno_guard_t keep;
    try {
        const bool tagged = kind == line_kind_t::warning || kind == line_kind_t::error;
        const char* first_tag = kind == line_kind_t::warning ? "WARN|"
                                : kind == line_kind_t::error ? "ERR |"
                                                             : "";
        const std::string indent(depth > 0 ? static_cast<size_t>(depth) * 2 : 0, ' ');

        // One line per piece between line breaks; a final break adds no empty line, the
        // empty text gives one empty line.
        std::string record;
        size_t start = 0;
        size_t index = 0;
        do {
            const size_t end = text.find('\n', start);
            const size_t stop = end == std::string::npos ? text.size() : end;
            record += name_column_;
            record += index == 0 ? first_tag : (tagged ? ">>  |" : "");
            record += indent;
            record.append(text, start, stop - start);
            record += '\n';
            ++index;
            start = end == std::string::npos ? text.size() + 1 : end + 1;
        } while (start < text.size());

        std::lock_guard<std::mutex> lock(output_mutex());
        std::fwrite(record.data(), 1, record.size(), stdout);
        std::fflush(stdout);
    } catch (const std::exception&) {
        // A record that cannot be written is lost; the caller goes on.
    }
}

log_section_t& general_section() {
    static log_section_t* section = new log_section_t(std::string());
    return *section;
}

}  // namespace logging
