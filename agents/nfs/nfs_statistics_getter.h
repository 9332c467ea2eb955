// nfssupport::CNfsStatisticsGetter: which client hosts mounted this host's exports in a period,
// read from the system journal - the messages of rpc.mountd that journalctl prints - as the
// number of successful authentications per client address.
//
//   nfssupport::CNfsStatisticsGetter getter;
//   NfsClientsStatistics clients = getter.Run(since, boost::none);   // up to now
//
// journalctl runs with an argument vector and TZ=UTC, since it reads "--since" and "--until" in
// its own time zone and the times given are UTC. One run per object; one thread calls Run while
// the runner's two reader threads feed OnLine and OnErrorLine.
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/date_time.h"
#include "nfs_model/nfs_clients_statistics.h"

namespace nfssupport {

class CNfsStatisticsGetter {
public:
    // `tool` is the journal reader, found through PATH when it is a bare name.
    explicit CNfsStatisticsGetter(std::string tool = "journalctl");

    // The counts of the entries between the two UTC times (the journal's start without `since`,
    // "now" without `until`). Any failure - the start, a reader, an exit code other than 0
    // ("Child process fail with code [<code>]", logged on "nfsinteglib") - raises
    // exc::runtime_exc_t "Failed to run [journalctl], error code: [<code or unknown>], stdErr:
    // [<its lines joined with line feeds>]".
    NfsClientsStatistics Run(const boost::optional<util::CDateTime>& since,
                             const boost::optional<util::CDateTime>& until);

    // "_COMM=rpc.mountd", "--since=<Y-m-d H:M:S>" (only with since), "--until=<... or now>",
    // "--no-pager", "--output-fields=MESSAGE", "--output=cat". A failure gets the trace line
    // "Failed to prepare arguments for getting NFS statistics.".
    static std::vector<std::string> PrepareArguments(const boost::optional<util::CDateTime>& since,
                                                     const boost::optional<util::CDateTime>& until);

    // Counts a line "successful authentication for IP <address> <rest>" (the prefix in any
    // case); every other line is ignored.
    void OnLine(const std::string& line);
    // Keeps a non-empty line of standard error for the failure text.
    void OnErrorLine(const std::string& line);

private:
    std::string tool_;
    // Written by the standard-error reader only, read after it has been joined.
    std::vector<std::string> stdErr;
    // Written by the standard-output reader only, read after it has been joined.
    NfsClientsStatistics clients;
};

}  // namespace nfssupport
