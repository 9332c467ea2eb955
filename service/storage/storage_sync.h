// The storage operations that tie the repository to the outside: the start-up synchronisation of
// the database with what ZFS holds, and the central backup server's connection parameters with
// the two notifications sent over them.
//
//   storage::SyncWithZfs();                          // at start-up, before the command server
//   storage::StoreHqsConnectionParameters(endpoints, cert_pem, key_pem);
//   storage::NotifyHqsAboutNewSnapshot("tank/share");
//
// Like the rest of the storage manager: free functions, synchronous in the caller's thread, the
// database path fetched from CServiceConfig at each database step, one ZFS agent per call that
// needs one, log lines to "tpx". Nothing is undone when a later step fails.
#pragma once

#include <string>
#include <vector>

#include "network/network_endpoint.h"
#include "service/commanders/zfs_dataset_info.h"
#include "service/database/snapshot_info.h"

namespace storage {

// Records every dataset and snapshot ZFS lists (one ZFS agent for the run) with
// StoreZfsDataset, in the order listed. Nothing is caught: the first failure ends the run and
// passes on. Nothing is deleted: rows of datasets gone from ZFS stay. With `newDatabase` (the
// start made the database), the datasets ZFS lists that no Datasets row names (pools' top
// datasets aside) are named first in the warning "The database %1 was made new at this start,
// while ZFS holds datasets that no row names: %2" (joined by ", "): shares of an earlier
// database that the service no longer knows.
void SyncWithZfs(bool newDatabase = false);

// One ZFS record into the database:
// - a pool's top dataset (name == poolName): "%1 is a pool. it was skipped for loading";
// - another dataset: "Processing dataset %1", its Datasets row updated (mount point,
//   compression, deduplication as ZFS reports them now) or inserted;
// - a snapshot "<zfs dataset>@<name>": "Processing snapshot %1, used %2, avail %3"; a row of
//   that name and ZFS dataset stays as it is; otherwise a new row (dataset: the ZFS dataset's
//   part before its first ":_:", times now, used and available space as used and refer size,
//   NotSync) is logged "Storing ZFS snapshot %1, dataset: %2, details: %3" and stored.
void StoreZfsDataset(const commanders::zfs::SZfsDatasetInfo& info);

// Reads one dataset from ZFS and records it with StoreZfsDataset. False for an empty name, for
// a name ZFS does not report, and on any failure (logged "Failed to sync dataset %1 from ZFS").
bool SyncDatasetFromZfs(const std::string& dataset);

// Replaces the stored endpoints (in the given order) and the stored client certificate with
// key (stamped now), the key sealed (seal_hqs_key, hqs_key_seal.h). "Empty endpoints" for an
// empty list, then "Empty pem certificate" for an empty certificate; nothing changes in either
// case, nor when the key cannot be sealed. An empty key is stored as it is. Each step commits on
// its own. The certificate and key are logged nowhere.
void StoreHqsConnectionParameters(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                  const std::string& certBytes, const std::string& keyBytes);

// Asks the central server to rescan the share's dataset. Without a stored certificate or
// endpoint: the warning "Couldn't notify HQS about new snapshot due to: certificate or HQS
// enpoints were not provided". A failure to reach the server or to send is logged as "Failed to
// notify HQS about new snapshot in dataset %1" with the exception and goes no further; only a
// failure to read the stored parameters passes on.
void NotifyHqsAboutNewSnapshot(const std::string& dataset);

// Tells the central server about each deleted snapshot, in order. An empty list: "Nothing to
// notify due to empty snapshot list". Without a certificate or endpoint: the warning "Couldn't
// notify HQS about deleted snapshot due to: certificate or HQS enpoints were not provided".
// No reachable endpoint passes on ("Failed to find Kavor Hqs server connection endpoint.");
// one snapshot's failure is logged "Failed to notify HQS about deleted snapshot %1@%2" with
// the exception and the next follows.
void NotifyHqsAboutDeletedSnapshots(const std::vector<SSnapshotInfo>& snapshots);

}  // namespace storage
