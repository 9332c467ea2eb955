#include "CommonLib/threads/file_lockers_report.h"

#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/process_info.h"

namespace util {

std::string GetFileLockersReport(const std::string& path) {
    const auto holders = posix::proc::get_file_lockers(path);
    if (holders.empty()) {
        return std::string();
    }
    std::string report = "Locked by processes:\n";
    for (const auto& holder : holders) {
        report += "  [PID = " + to_string(holder->process_id);
        if (!holder->cmd_line.empty()) {
            report += ": " + str_join(holder->cmd_line, " ");
        }
        report += "]\n";
    }
    return report;
}

std::string TryGetFileLockersReport(const std::string& path) noexcept {
    try {
        return GetFileLockersReport(path);
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace util
