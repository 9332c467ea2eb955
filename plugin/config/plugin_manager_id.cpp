#include "plugin/config/plugin_manager_id.h"

namespace plug_common {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const guid::guid_t& g_made_at_start = GetPluginManagerId();

}  // namespace

const guid::guid_t& GetPluginManagerId() {
    static const guid::guid_t id = guid::guid_t::Create();
    return id;
}

}  // namespace plug_common
