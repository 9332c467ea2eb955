/*
 * Copies what ZFS reports into the service's database, and tells the central server when snapshots
 * appear or go. The two halves meet only in that database. On the ZFS side, listed or single
 * records all pass through StoreZfsDataset, which decides between skipping, updating and
 * inserting. On the server side, StoreHqsConnectionParameters must have saved endpoints and a
 * certificate before either notification can be sent; each notification reads them afresh, builds
 * a client from them and gives up with a warning when one is lacking.
 */
#include "service/storage/storage_sync.h"

#include <exception>

#include <boost/optional.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "plugin/client/hqs_notifier.h"
#include "service/commanders/zfs_commander.h"
#include "service/config/service_config.h"
#include "service/database/dataset_info.h"
#include "service/database/datasets_table.h"
#include "service/database/hqs_tables.h"
#include "service/database/snapshots_table.h"
#include "service/storage/hqs_key_seal.h"
#include "service/tpx_section.h"

namespace storage {
namespace {

std::string database_path() {
    return CServiceConfig::Instance().GetDatabasePath();
}

// The share's dataset of a ZFS dataset: a clone is named "<share dataset>:_:<snapshot>".
std::string share_dataset_of(const std::string& zfs_dataset) {
    // The search stops at the first marker, so "tank/share:_:s1" gives "tank/share", and a name
    // with two markers, "tank/share:_:s1:_:s2", gives "tank/share" as well. A name without the
    // marker is returned whole.
    const size_t clone = zfs_dataset.find(":_:");
    return clone == std::string::npos ? zfs_dataset : zfs_dataset.substr(0, clone);
}

// The central server's cached endpoint, kept in the table HqsCachedEndpoint.
class database_endpoint_cache_t : public hqs::endpoint_cache_t {
public:
    std::vector<io::net::CNetworkEndpoint> load() override {
        std::vector<io::net::CNetworkEndpoint> endpoints;
        for (const SHqsEndpoint& row : database::LoadCachedHqsEndpoints(database_path())) {
            endpoints.emplace_back(row.host, row.port);
        }
        return endpoints;
    }
    void store(const io::net::CNetworkEndpoint& endpoint) override {
        database::CacheHqsEndpoint(SHqsEndpoint(endpoint.GetHost(), endpoint.GetPort()), database_path());
    }
    void clear() override { database::DeleteCachedHqsEndpoints(database_path()); }
};

// The stored parameters, when both a certificate and an endpoint are there.
struct hqs_parameters_t {
    std::vector<io::net::CNetworkEndpoint> endpoints;
    boost::optional<SHqsCertificate> certificate;
};

// Either part may come back missing: no endpoint rows give an empty list, and no certificate
// leaves the optional unset. Nothing is reported here, so callers test both before they go on to
// make_notifier.
hqs_parameters_t load_hqs_parameters() {
    hqs_parameters_t parameters;
    for (const SHqsEndpoint& row : database::LoadHqsEndpoints(database_path())) {
        parameters.endpoints.emplace_back(row.host, row.port);
    }
    parameters.certificate = database::LoadLastCertificate(database_path());
    return parameters;
}

// Requires parameters.certificate to be set, since it is dereferenced without a test. The key is
// stored sealed and is opened only here, just before the client is created. The cache object holds
// no state of its own: what it loads, stores and clears is in the database, so a new one for each
// call still sees endpoints cached earlier.
boost::shared_ptr<hqs::CHqsNotificationClient> make_notifier(const hqs_parameters_t& parameters) {
    database_endpoint_cache_t cache;
    return CreateHqsNotifier(parameters.endpoints, parameters.certificate->certBytes,
                             open_hqs_key(parameters.certificate->keyBytes), cache);
}

}  // namespace

void SyncWithZfs(bool newDatabase) {
    commanders::zfs::CZfsCommander zfs;
    const std::vector<commanders::zfs::SZfsDatasetInfo> records = zfs.ListDatasets();
    if (newDatabase) {
        // This check has to run before the storing loop below. Once that loop has run, the listed
        // datasets have rows and none would be found unnamed.
        std::vector<std::string> unnamed;
        for (const commanders::zfs::SZfsDatasetInfo& record : records) {
            // The cheap tests come first, so snapshots and pools' top datasets cost no database
            // lookup.
            if (!record.isSnapshot && record.name != record.poolName &&
                !database::LoadDataset(record.name, database_path())) {
                unnamed.push_back(record.name);
            }
        }
        if (!unnamed.empty()) {
            service::tpx_section().warning(
                "The database %1 was made new at this start, while ZFS holds datasets "
                "that no row names: %2",
                database_path(), util::str_join(unnamed, ", "));
        }
    }
    for (const commanders::zfs::SZfsDatasetInfo& record : records) {
        StoreZfsDataset(record);
    }
}

void StoreZfsDataset(const commanders::zfs::SZfsDatasetInfo& info) {
    logging::log_section_t& log = service::tpx_section();
    if (!info.isSnapshot) {
        // For a pool "tank", ZFS lists a dataset also named "tank"; it gets no row, while
        // "tank/share" goes on to be recorded.
        if (info.name == info.poolName) {
            log.message("%1 is a pool. it was skipped for loading", info.name);
            return;
        }
        log.message("Processing dataset %1", info.name);
        const SDatasetInfo record(info);
        // The lookup by name makes repeated runs harmless to the row count: a dataset seen before
        // is updated in place, and only a new name is inserted.
        if (database::LoadDataset(info.name, database_path())) {
            database::UpdateDataset(record, database_path());
        } else {
            database::StoreDataset(record, database_path());
        }
        return;
    }
    log.message("Processing snapshot %1, used %2, avail %3", info.name, info.usedSpace, info.availableSpace);
    std::string zfs_dataset;
    std::string snapshot;
    // For "tank/share:_:s1@daily" this gives the ZFS dataset "tank/share:_:s1" and the snapshot
    // "daily".
    util::str_split_once_nocase(info.name, "@", zfs_dataset, snapshot);
    // The lookup uses the full ZFS dataset, clone marker included, so "daily" on "tank/share" and
    // "daily" on its clone "tank/share:_:s1" count as different snapshots. Unlike a dataset row, a
    // snapshot row already present is not refreshed, which keeps its recorded times and status.
    if (database::LoadSnapshotByZfsDataset(snapshot, zfs_dataset, database_path())) {
        return;
    }
    // ZFS reports no creation time here: the row is stamped with the time it was found.
    const util::CDateTime now = util::CDateTime::Now();
    // Both names are kept: for a clone's snapshot the first is the share's dataset "tank/share",
    // the second the clone "tank/share:_:s1" it really lies on.
    SSnapshotInfo row(snapshot, share_dataset_of(zfs_dataset), zfs_dataset, now, now, info.usedSpace,
                      info.availableSpace, 0, ESnapshotStatus::NotSync);
    log.message("Storing ZFS snapshot %1, dataset: %2, details: %3", snapshot, row.dataset,
                SnapshotInfoToXml(row));
    database::StoreSnapshot(row, database_path());
}

// The ZFS agent is created inside the try block, so a failure to create it also ends in a log line
// and false, as does a database failure in StoreZfsDataset. Callers can't tell these cases from a
// name ZFS does not report except by the log.
bool SyncDatasetFromZfs(const std::string& dataset) {
    try {
        commanders::zfs::CZfsCommander zfs;
        if (dataset.empty()) {
            return false;
        }
        const boost::optional<commanders::zfs::SZfsDatasetInfo> info = zfs.GetDatasetInfo(dataset);
        if (!info) {
            return false;
        }
        StoreZfsDataset(*info);
        return true;
    } catch (const std::exception& e) {
        service::tpx_section().message(format_message("Failed to sync dataset %1 from ZFS", dataset) + "\n" +
                                       e.what());
        return false;
    }
}

void StoreHqsConnectionParameters(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                  const std::string& certBytes, const std::string& keyBytes) {
    if (endpoints.empty()) {
        throw exc::runtime_exc_t("Empty endpoints");
    }
    if (certBytes.empty()) {
        throw exc::runtime_exc_t("Empty pem certificate");
    }
    // Sealed before anything is replaced: a key that cannot be sealed leaves the parameters as
    // they were.
    const std::string sealed_key = seal_hqs_key(keyBytes);
    logging::log_section_t& log = service::tpx_section();
    // Old rows go before new ones are written; the other way round, the deletes would take the new
    // rows too. The certificate is written last, so if an endpoint fails to store, later
    // notifications find no certificate and stop at their warning.
    database::DeleteHqsEndpoints(database_path());
    database::DeleteCertificates(database_path());
    for (const io::net::CNetworkEndpoint& endpoint : endpoints) {
        database::StoreHqsEndpoint(SHqsEndpoint(endpoint.GetHost(), endpoint.GetPort()), database_path());
        log.message("Stored HQS host %1, port %2", endpoint.GetHost(), endpoint.GetPort());
    }
    database::StoreCertificate(SHqsCertificate(certBytes, sealed_key, util::CDateTime::Now()),
                               database_path());
    log.message("Stored HQS certificate");
}

void NotifyHqsAboutNewSnapshot(const std::string& dataset) {
    const hqs_parameters_t parameters = load_hqs_parameters();
    // Both tests guard make_notifier, which relies on the certificate being there.
    if (!parameters.certificate || parameters.endpoints.empty()) {
        service::tpx_section().warning(
            "Couldn't notify HQS about new snapshot due to: certificate or HQS enpoints were not provided");
        return;
    }
    try {
        // The client is built inside the try block, so a key that cannot be opened is logged like
        // a failed send and does not reach the caller.
        HqsNotifier::NotifyRescanRequired(make_notifier(parameters), dataset);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("Failed to notify HQS about new snapshot in dataset %1",
                                                    dataset, e);
    }
}

void NotifyHqsAboutDeletedSnapshots(const std::vector<SSnapshotInfo>& snapshots) {
    logging::log_section_t& log = service::tpx_section();
    if (snapshots.empty()) {
        log.message("Nothing to notify due to empty snapshot list");
        return;
    }
    const hqs_parameters_t parameters = load_hqs_parameters();
    if (!parameters.certificate || parameters.endpoints.empty()) {
        log.warning(
            "Couldn't notify HQS about deleted snapshot due to: certificate or HQS enpoints were not "
            "provided");
        return;
    }
    // One client serves the whole list. It is built outside the try block below, because without
    // it no snapshot could be announced; a failure here therefore ends the call instead of being
    // logged once per snapshot.
    const boost::shared_ptr<hqs::CHqsNotificationClient> notifier = make_notifier(parameters);
    for (const SSnapshotInfo& snapshot : snapshots) {
        // The try block sits inside the loop so that one failed message does not keep the
        // remaining snapshots from being announced.
        try {
            HqsNotifier::NotifyDeleteSnapshot(notifier, snapshot.dataset, snapshot.snapshot);
        } catch (const std::exception& e) {
            log.error_with_exception("Failed to notify HQS about deleted snapshot %1@%2", snapshot.dataset,
                                     snapshot.snapshot, e);
        }
    }
}

}  // namespace storage
