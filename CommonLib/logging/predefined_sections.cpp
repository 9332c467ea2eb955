/*
 * Builds the table of log sections once and hands out references to its entries. The first caller
 * of predefined() creates the table, and g_lifetime makes sure that this happens during static
 * initialisation even if nobody asks for a section. At exit the destructor of g_lifetime releases
 * the sections and then the process log, while the table and the section objects stay allocated,
 * so a reference taken earlier still points at an existing object.
 */
#include "CommonLib/logging/predefined_sections.h"

#include <array>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/output_debug_string_log.h"

namespace logging {
namespace {

// The values index both names and sections, so a new section takes the same position in both
// lists: kDbg is 11 and names[11] is "dbg". A name left out would shift the later ones and leave
// the last entry null.
enum section_index_t : size_t {
    kGeneral,
    kDmn,
    kCli,
    kSrv,
    kPrt,
    kDrv,
    kStg,
    kCpl,
    kBkp,
    kNfs,
    kRpc,
    kDbg,
    kVhd,
    kAzure,
    kMnt,
    kDt,
    kSectionCount
};

struct predefined_t {
    std::array<log_section_t*, kSectionCount> sections{};

    predefined_t() {
        const char* const names[kSectionCount] = {"",    "dmn", "cli", "srv", "prt", "drv",   "stg", "cpl",
                                                  "bkp", "nfs", "rpc", "dbg", "vhd", "azure", "mnt", "dt "};
        for (size_t i = 0; i < kSectionCount; ++i) {
            sections[i] =
                i == kDbg
                    ? new log_section_t(names[i], boost::make_shared<log_t>(
                                                      boost::make_shared<receiver::COutputDebugStringLog>()))
                    : new log_section_t(names[i]);
        }
    }
};

// Built on first use, whichever static initialiser asks first; never freed.
predefined_t& predefined() {
    static predefined_t* table = new predefined_t;
    return *table;
}

// Builds the sections during static initialisation and tears them down at exit, in reverse
// order, followed by the process log's own pointer.
struct lifetime_t {
    lifetime_t() { predefined(); }
    ~lifetime_t() {
        predefined_t& table = predefined();
        // The index is unsigned, so it is tested before it is decremented: the body runs for 15
        // down to 0, where a test for i >= 0 would never end.
        for (size_t i = kSectionCount; i-- > 0;) {
            table.sections[i]->release_at_exit();
        }
        log_t::release_instance();
    }
};

const lifetime_t g_lifetime;

}  // namespace

log_section_t& general_section() {
    return *predefined().sections[kGeneral];
}
log_section_t& dmn_section() {
    return *predefined().sections[kDmn];
}
log_section_t& cli_section() {
    return *predefined().sections[kCli];
}
log_section_t& srv_section() {
    return *predefined().sections[kSrv];
}
log_section_t& prt_section() {
    return *predefined().sections[kPrt];
}
log_section_t& drv_section() {
    return *predefined().sections[kDrv];
}
log_section_t& stg_section() {
    return *predefined().sections[kStg];
}
log_section_t& cpl_section() {
    return *predefined().sections[kCpl];
}
log_section_t& bkp_section() {
    return *predefined().sections[kBkp];
}
log_section_t& nfs_section() {
    return *predefined().sections[kNfs];
}
log_section_t& rpc_section() {
    return *predefined().sections[kRpc];
}
log_section_t& dbg_section() {
    return *predefined().sections[kDbg];
}
log_section_t& vhd_section() {
    return *predefined().sections[kVhd];
}
log_section_t& azure_section() {
    return *predefined().sections[kAzure];
}
log_section_t& mnt_section() {
    return *predefined().sections[kMnt];
}
log_section_t& dt_section() {
    return *predefined().sections[kDt];
}

}  // namespace logging
