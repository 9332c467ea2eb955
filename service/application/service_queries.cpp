// The queries of kavortpx: records of the state database printed as XML on standard output,
// either a list ("Found <n> entries" and one record a line) or one record (nothing when it does
// not exist). Only reads.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/integer_parsing.h"
#include "service/application/init_logging.h"
#include "service/application/service_application.h"
#include "service/config/service_config.h"
#include "service/database/datasets_table.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/tpx_section.h"

namespace {

logging::log_section_t& log() {
    return service::tpx_section();
}

// The count comes first, so an empty result still prints "Found 0 entries". The converter is a
// template parameter, which lets plain functions and lambdas both serve.
template <typename Record, typename ToXml>
void print_list(const std::vector<Record>& records, ToXml to_xml) {
    std::cout << "Found " << records.size() << " entries" << std::endl;
    for (const Record& record : records) {
        std::cout << to_xml(record) << std::endl;
    }
}

// A record that does not exist is no error: nothing is printed, and the calling command still
// returns 0.
template <typename Record, typename ToXml>
void print_single(const boost::optional<Record>& record, ToXml to_xml) {
    if (record) {
        std::cout << to_xml(*record) << std::endl;
    }
}

// Takes the path from the same setting the service process opens its database by, so the queries
// read that very file.
std::string database_path() {
    return CServiceConfig::Instance().GetDatabasePath();
}

}  // namespace

int CServiceApplication::GetShares() {
    InitLogging(kCliLogName);
    const std::string db = database_path();
    // The option's presence decides, not its value: a dataset given as an empty string is still
    // looked up as a name, unlike in GetSnapshots.
    if (variables_.count("dataset") != 0) {
        const std::string dataset = variables_["dataset"].as<std::string>();
        log().message("Get share info %1", dataset);
        print_single(database::LoadShare(dataset, db), ShareInfoToXml);
    } else {
        log().message("Get share info list");
        print_list(database::LoadShares(db), ShareInfoToXml);
    }
    return 0;
}

int CServiceApplication::GetDatasets() {
    InitLogging(kCliLogName);
    const std::string db = database_path();
    // The same choice as in GetShares: one dataset by name, or the whole list.
    if (variables_.count("dataset") != 0) {
        const std::string dataset = variables_["dataset"].as<std::string>();
        log().message("Get dataset info %1", dataset);
        print_single(database::LoadDataset(dataset, db), DatasetInfoToXml);
    } else {
        log().message("Get dataset info list");
        print_list(database::LoadDatasets(db), DatasetInfoToXml);
    }
    return 0;
}

int CServiceApplication::GetSnapshots() {
    InitLogging(kCliLogName);
    const std::string db = database_path();
    const std::string dataset =
        variables_.count("dataset") != 0 ? variables_["dataset"].as<std::string>() : "";
    // A missing dataset and an empty one are treated alike: all snapshots are listed, and the
    // snapshot, limit and order-desc options have no effect.
    if (dataset.empty()) {
        log().message("Get snapshot info list");
        print_list(database::LoadAllSnapshots(db), SnapshotInfoToXml);
    } else if (variables_.count("snapshot") != 0) {
        // A snapshot is looked up by its name together with its dataset, so this branch needs both
        // options. It also takes precedence over limit and order-desc.
        const std::string snapshot = variables_["snapshot"].as<std::string>();
        log().message("Get snapshot info %1", snapshot);
        print_single(database::LoadSnapshot(snapshot, dataset, db), SnapshotInfoToXml);
    } else {
        // The count is tested before as<T>(), which throws on an absent option. Without limit, -1
        // is passed in place of a count.
        const int32_t limit = variables_.count("limit") != 0 ? variables_["limit"].as<int32_t>() : -1;
        // The option carries a value, so giving it as false keeps the ascending order. With limit
        // 5 and order-desc true, the call below gets 0 as its starting sequence, descending order
        // and a limit of 5.
        const bool descending = variables_.count("order-desc") != 0 && variables_["order-desc"].as<bool>();
        log().message("Get snapshot info list for dataset %1", dataset);
        print_list(database::LoadSnapshotsFromSequence(db, dataset, 0, descending, limit), SnapshotInfoToXml);
    }
    return 0;
}

int CServiceApplication::GetSessions() {
    InitLogging(kCliLogName);
    const std::string db = database_path();
    // Without a session id a given dataset is ignored and all sessions are listed.
    if (variables_.count("session-id") == 0) {
        log().message("Get session info list");
        print_list(database::LoadAllSessions(db), SessionInfoToXml);
        return 0;
    }
    // The id arrives as text and is converted before the database is read, so one the parser
    // rejects ends the command with the parser's error and no output.
    const uint64_t session = util::str_to_ullong(variables_["session-id"].as<std::string>());
    const std::string dataset =
        variables_.count("dataset") != 0 ? variables_["dataset"].as<std::string>() : "";
    log().message("Get session info %1", session);
    // The dataset also changes the form of the output. For session 7 alone, one record or nothing
    // is printed; for session 7 with a dataset, a list is printed, which starts with "Found 0
    // entries" when nothing matches.
    if (dataset.empty()) {
        print_single(database::LoadSession(session, db), SessionInfoToXml);
    } else {
        print_list(database::LoadSessions(dataset, session, db), SessionInfoToXml);
    }
    return 0;
}

int CServiceApplication::GetCertificates() {
    InitLogging(kCliLogName);
    log().message("Get certs info list");
    // print_list calls its converter with the record alone, so the lambda supplies the second
    // argument of CertificateToXml.
    print_list(database::LoadCertificates(database_path()),
               [](const SHqsCertificate& certificate) { return CertificateToXml(certificate, true); });
    return 0;
}

int CServiceApplication::GetEndpoints() {
    InitLogging(kCliLogName);
    log().message("Get endpoints list");
    print_list(database::LoadHqsEndpoints(database_path()), EndpointToXml);
    return 0;
}

int CServiceApplication::GetCachedEndpoints() {
    InitLogging(kCliLogName);
    log().message("Get cached endpoints list");
    // Uses the same converter as GetEndpoints, so the two outputs have the same form and differ in
    // the records loaded.
    print_list(database::LoadCachedHqsEndpoints(database_path()), EndpointToXml);
    return 0;
}
