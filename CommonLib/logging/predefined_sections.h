// The predefined log sections every program carries, built in this order during static
// initialisation: "" (general_section, log_section.h), "dmn", "cli", "srv", "prt", "drv",
// "stg", "cpl", "bkp", "nfs", "rpc", "dbg", "vhd", "azure", "mnt" and "dt " (a blank after
// "dt"). All write to the process log except "dbg", which has a private log object whose
// receiver discards everything.
//
//   logging::cli_section().warning_with_exception("Failed to get information about memory", e);
//
// The sections are never freed. At exit they are torn down in reverse order: each is marked
// destroyed (is_disabled() is true, writes are dropped) and lets go of its log, so the
// process log and its receiver end once their last holder has.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace logging {

log_section_t& dmn_section();
log_section_t& cli_section();
log_section_t& srv_section();
log_section_t& prt_section();
log_section_t& drv_section();
log_section_t& stg_section();
log_section_t& cpl_section();
log_section_t& bkp_section();
log_section_t& nfs_section();
log_section_t& rpc_section();
log_section_t& dbg_section();
log_section_t& vhd_section();
log_section_t& azure_section();
log_section_t& mnt_section();
log_section_t& dt_section();

}  // namespace logging
