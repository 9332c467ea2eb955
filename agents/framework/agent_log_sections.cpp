#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace {

struct sections_t {
    logging::log_section_t* program = new logging::log_section_t(agent_profile_t::kProgramSection);
    logging::log_section_t* framework = new logging::log_section_t(agent_profile_t::kFrameworkSection);
    logging::log_section_t* library = new logging::log_section_t(agent_profile_t::kLibrarySection);
};

sections_t& sections() {
    static sections_t* table = new sections_t;
    return *table;
}

// Builds the sections during static initialisation and lets them go of the log at exit.
struct lifetime_t {
    lifetime_t() { sections(); }
    ~lifetime_t() {
        sections().library->release_at_exit();
        sections().framework->release_at_exit();
        sections().program->release_at_exit();
    }
};

const lifetime_t g_lifetime;

}  // namespace

logging::log_section_t& program_log() {
    return *sections().program;
}

logging::log_section_t& framework_log() {
    return *sections().framework;
}

logging::log_section_t& library_log() {
    return *sections().library;
}

}  // namespace KAVOR_AGENT_NAMESPACE
