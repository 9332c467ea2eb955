#include "plugin/plugin_version.h"

#include <vector>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

namespace plug_common {

PluginVersion GetPluginVersion(const std::string& text) {
    try {
        std::vector<std::string> parts;
        util::str_split_char(text, '.', parts);
        if (parts.size() != 4) {
            throw exc::runtime_exc_t("Failed to parse version string '%1'.", text);
        }
        return PluginVersion(range_cast<int32_t>(util::str_to_long(parts[0])),
                             range_cast<int32_t>(util::str_to_long(parts[1])),
                             range_cast<int32_t>(util::str_to_long(parts[2])),
                             range_cast<int32_t>(util::str_to_long(parts[3])));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to get linux plugin version", e);
    }
}

PluginVersion GetPluginVersion() {
    return GetPluginVersion(util::get_product_version());
}

std::string GetPluginVersionText() {
    const std::string text = util::get_product_version();
    GetPluginVersion(text);
    return text;
}

}  // namespace plug_common
