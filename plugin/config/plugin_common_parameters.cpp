#include "plugin/config/plugin_common_parameters.h"

#include <utility>

namespace plug_common {

CPluginCommonParameters::CPluginCommonParameters(fields_t fields) : f_(std::move(fields)) {}

}  // namespace plug_common
