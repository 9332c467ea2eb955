#include "service/tpx_log_section.h"

namespace service {
namespace {

logging::log_section_t* section() {
    static logging::log_section_t* tpx = new logging::log_section_t("tpx");
    return tpx;
}

// Builds the section during static initialisation and lets it go of the log at exit.
struct lifetime_t {
    lifetime_t() { section(); }
    ~lifetime_t() { section()->release_at_exit(); }
};

const lifetime_t g_lifetime;

}  // namespace

logging::log_section_t& tpx_section() {
    return *section();
}

}  // namespace service
