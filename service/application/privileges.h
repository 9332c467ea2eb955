// The service process's switch from root to ServiceUserName, after it has opened its database:
//
//   DropPrivileges(CServiceConfig::Instance());   // ServiceUserName "kavor": the database file
//                                                 // becomes kavor:kavor, the process runs as kavor
//
// Changes process-wide credentials: call it while no other thread runs.
#pragma once

class CServiceConfig;

// With ServiceUserName empty nothing changes. Otherwise DatabasePath is given to the user and to
// the group of the same name (a failure is logged as "Encountered an error while downgrading MTL
// deployment server privilege to user '<name>'" and skipped), then the process switches to the
// user (posix::switch_to_user); a failed switch is rethrown with the message line "Can't
// downgrade MTL deployment server privilege to user '<name>'".
void DropPrivileges(const CServiceConfig& config);
