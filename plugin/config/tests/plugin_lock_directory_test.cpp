#include "plugin/config/plugin_lock_directory.h"

#include <gtest/gtest.h>

#include "plugin/config/plugin_xml_loader.h"

namespace {

TEST(PluginLockNames, DefaultSettingsPutTheConfigurationLockUnderTmp) {
    EXPECT_EQ(plug_common::GetPluginLockDirectory(), "/tmp/kavor_plugin_locks");
    EXPECT_EQ(plug_common::GetPluginLockDirectoryName(), "/tmp/kavor_plugin_locks");
    EXPECT_EQ(plug_common::GetLockFileName("kavor_config"), "LCK.kavor_config");
    EXPECT_EQ(plug_common::CPluginXmlLoader(true).GetLockPath("/opt/kavor plug-in/kavor_config.xml"),
              "/tmp/kavor_plugin_locks/LCK.kavor_config");
}

}  // namespace
