// plug_common::GetPluginManagerId: the id of this process's plug-in manager, a random GUID made
// once while the process starts and the same for every call:
//
//   const guid::guid_t manager = plug_common::GetPluginManagerId();
//
// Made during static initialisation (before the program's threads start), so any thread may
// call it at any time.
#pragma once

#include "CommonLib/text/guid.h"

namespace plug_common {

const guid::guid_t& GetPluginManagerId();

}  // namespace plug_common
