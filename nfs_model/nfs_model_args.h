// The argument form in which the NFS export records cross the agent line protocol between the
// service and the NFS agent: writers that build argument sets, readers that take them apart.
//
//   auto args = WriteNfsExportPoint(point);                 // "path", "clients"
//   SNfsExportPoint back = ReadNfsExportPoint(*args);
//
// The keys:
//   client entry       "client" (EString), "options" (EMtlArgsArray, one set per option in name
//                      order, always present)
//   one option         "name" (EString), "value" (EString, empty for a flag)
//   export point       "path" (EString), "clients" (EMtlArgsArray of client entries)
//   export list        "exportPoints" (EMtlArgsArray of export points)
//   client statistics  "clientsCount" (EUInt64), "clients" (EMtlArgsArray of sets holding only
//                      "client"; the counts are not sent)
//
// Writers return a new set (mtl::CMTLCommandArgs::Create) and fail only when memory runs out.
// Readers raise the argument getters' errors for a missing key or one of the wrong kind ("Agent:
// Argument '<key>' does not exist", ...) and return nothing partly read. Thread-safe as far as
// the sets given are not changed meanwhile.
#pragma once

#include "mtl/mtl_command_args.h"
#include "nfs_model/nfs_client_entry.h"
#include "nfs_model/nfs_clients_statistics.h"
#include "nfs_model/nfs_export_point.h"

// "client" first, then "options".
mtl::CMTLCommandArgs::ptr_t WriteNfsClients(const SNfsClientEntry& entry);
// "path", then "clients" with WriteNfsClients of each entry in order.
mtl::CMTLCommandArgs::ptr_t WriteNfsExportPoint(const SNfsExportPoint& point);
// "exportPoints" with WriteNfsExportPoint of each point in order.
mtl::CMTLCommandArgs::ptr_t WriteNfsExportPoints(const nfs_export_points_t& points);
// "clientsCount" and "clients" in address order.
mtl::CMTLCommandArgs::ptr_t WriteNfsStatistics(const NfsClientsStatistics& statistics);

// An option name given twice, even with the same value, raises exc::runtime_exc_t "Found
// duplicate options [<name>] for NFS client [<client>]".
SNfsClientEntry ReadNfsClients(const mtl::CMTLCommandArgs& args);
// Each client read with ReadNfsClients; a client text given twice raises exc::runtime_exc_t
// "Found duplicate NFS clients [<client>] for NFS share [<path>]".
SNfsExportPoint ReadNfsExportPoint(const mtl::CMTLCommandArgs& args);
