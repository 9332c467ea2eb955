#include "agents/nfs/nfs_statistics_getter.h"

#include <exception>
#include <functional>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/threads/child_process.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/async_proc_runner.h"

namespace nfssupport {
namespace {

const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const char kPrefix[] = "successful authentication for IP ";

}  // namespace

CNfsStatisticsGetter::CNfsStatisticsGetter(std::string tool) : tool_(std::move(tool)) {}

std::vector<std::string> CNfsStatisticsGetter::PrepareArguments(
    const boost::optional<util::CDateTime>& since, const boost::optional<util::CDateTime>& until) {
    try {
        std::vector<std::string> arguments{"_COMM=rpc.mountd"};
        if (since) {
            arguments.push_back("--since=" + since->ToString(kTimeFormat));
        }
        arguments.push_back("--until=" + (until ? until->ToString(kTimeFormat) : std::string("now")));
        arguments.push_back("--no-pager");
        arguments.push_back("--output-fields=MESSAGE");
        arguments.push_back("--output=cat");
        return arguments;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to prepare arguments for getting NFS statistics.", e);
    }
}

NfsClientsStatistics CNfsStatisticsGetter::Run(const boost::optional<util::CDateTime>& since,
                                               const boost::optional<util::CDateTime>& until) {
    boost::optional<int> exit_code;
    try {
        clients.clear();
        stdErr.clear();
        posix::CChildProcess::SStartParams params(logging::general_section(), PrepareArguments(since, until),
                                                  true);
        params.SetCloseOtherDescriptors(true);
        // The bounds are UTC texts; journalctl reads them in its own time zone.
        params.SetEnvironment({{"TZ", "UTC"}, {"LC_ALL", "C"}});
        {
            CAsyncProcRunner runner(
                tool_, params, std::bind(&CNfsStatisticsGetter::OnLine, this, std::placeholders::_1),
                std::bind(&CNfsStatisticsGetter::OnErrorLine, this, std::placeholders::_1));
            exit_code = runner.Wait();
        }
        if (*exit_code != 0) {
            throw exc::runtime_exc_t("Child process fail with code [%1]", *exit_code);
        }
        std::string report = "Client statistics: clientsCount [" + util::to_string(clients.size()) + "]";
        for (const auto& client : clients) {
            report += "\n" + client.first + ": " + util::to_string(client.second);
        }
        library_log().message(report);
        return clients;
    } catch (const std::exception& e) {
        library_log().error_exception(e);
        throw exc::runtime_exc_t("Failed to run [%1], error code: [%2], stdErr: [%3]", tool_,
                                 exit_code ? util::to_string(*exit_code) : std::string("unknown"),
                                 util::str_join(stdErr, "\n"));
    }
}

void CNfsStatisticsGetter::OnLine(const std::string& line) {
    if (line.empty()) {
        return;
    }
    std::string before;
    std::string rest;
    if (!util::str_split_once_nocase(line, kPrefix, before, rest) || !before.empty()) {
        return;
    }
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
        return;
    }
    ++clients[rest.substr(0, blank)];
}

void CNfsStatisticsGetter::OnErrorLine(const std::string& line) {
    if (!line.empty()) {
        stdErr.push_back(line);
    }
}

}  // namespace nfssupport
