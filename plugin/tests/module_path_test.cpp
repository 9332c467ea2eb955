// Where the running program lies: the self-extractor's variables, the loader's module name, the
// executable, and symbolic links among them, in folders of the test's own.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/threads/module_path.h"
#include "plugin/module_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

namespace fs = boost::filesystem;

// Both variables unset around each test; the module file path and the executable path restored.
class ModulePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("SELFTAR_PATH");
        ::unsetenv("SELFTAR_UNPACKED_PATH");
        fs::create_directories(folder_.path() + "/pkg/unpacked");
    }
    void TearDown() override {
        ::unsetenv("SELFTAR_PATH");
        ::unsetenv("SELFTAR_UNPACKED_PATH");
        plug_common::SetModuleFilePath(module_file_path_);
        plug_common::CExecutablePathHolder::Instance().Refresh();
    }
    static bool IsTheProgram(const std::string& path) { return fs::equivalent(path, "/proc/self/exe"); }

    test_support::temp_folder_t folder_{"kavor module path"};
    const std::string module_file_path_ = plug_common::GetModuleFilePath();
};

TEST_F(ModulePathTest, AnAbsoluteExistingSelftarFolderIsTakenElseTheProgramsFile) {
    const std::string unpacked = folder_.path() + "/pkg/unpacked";
    const struct {
        std::string value;
        bool taken;
    } cases[] = {
        {unpacked, true},
        {"pkg/unpacked", false},  // relative
        {folder_.path() + "/pkg/missing", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("SELFTAR_UNPACKED_PATH", c.value.c_str(), 1);
        test_support::log_capture_t capture;
        const std::string directory = plug_common::GetModuleDirectory(false);
        if (c.taken) {
            EXPECT_EQ(directory, unpacked);
        } else {
            EXPECT_TRUE(IsTheProgram(directory)) << directory;
        }
        EXPECT_NE(capture.bodies().find("Getting current directory from selftar [" + c.value + "]\n"),
                  std::string::npos)
            << capture.bodies();
        // The other flag reads the other variable.
        EXPECT_TRUE(IsTheProgram(plug_common::GetModuleDirectory(true)));
    }
    ::setenv("SELFTAR_PATH", unpacked.c_str(), 1);
    EXPECT_EQ(plug_common::GetModuleDirectory(), unpacked);
    EXPECT_EQ(plug_common::GetModuleFolder(), folder_.path() + "/pkg");
    EXPECT_EQ(plug_common::GetLocalInfoPath(), folder_.path() + "/pkg/LocalInfo.xml");
    ::setenv("SELFTAR_PATH", "/", 1);
    EXPECT_EQ(plug_common::GetModuleFolder(), "/");
    EXPECT_EQ(plug_common::GetLocalInfoPath(), "/LocalInfo.xml");
}

TEST_F(ModulePathTest, AnAcceptedLinkGivesItsTargetTextOneStepOnly) {
    const std::string link = folder_.path() + "/current";
    const std::string link_to_link = folder_.path() + "/latest";
    ASSERT_EQ(::symlink("pkg/unpacked", link.c_str()), 0);
    ASSERT_EQ(::symlink(link.c_str(), link_to_link.c_str()), 0);
    ::setenv("SELFTAR_UNPACKED_PATH", link.c_str(), 1);
    test_support::log_capture_t capture;
    EXPECT_EQ(plug_common::GetModuleDirectory(false), "pkg/unpacked");
    EXPECT_NE(capture.bodies().find("Path to executable [" + link + "] is symlink to [pkg/unpacked]\n"),
              std::string::npos)
        << capture.bodies();
    ::setenv("SELFTAR_UNPACKED_PATH", link_to_link.c_str(), 1);
    EXPECT_EQ(plug_common::GetModuleDirectory(false), link);
}

TEST_F(ModulePathTest, WithoutAnyUsableCandidateTheLastOneIsNamed) {
    plug_common::SetModuleFilePath("");
    plug_common::CExecutablePathHolder::Instance().Set("relative/kavortpx");
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([] { plug_common::GetModuleDirectory(); }),
              "Failed to get current directory path. Temporary value [relative/kavortpx]");
    for (const char* line :
         {"Getting current directory from selftar []\n", "Getting current directory by dynamic lib path []\n",
          "Getting current directory by module path [relative/kavortpx]\n"}) {
        EXPECT_NE(capture.bodies().find(line), std::string::npos) << line << capture.bodies();
    }
    // An emptied holder asks the system again.
    plug_common::CExecutablePathHolder::Instance().Set("");
    EXPECT_EQ(plug_common::CExecutablePathHolder::Instance().Get(), lin::get_self_exe_path());
    EXPECT_EQ(plug_common::CExecutablePathHolder::Instance().GetWide(),
              fs::path(lin::get_self_exe_path()).wstring());
    EXPECT_TRUE(IsTheProgram(plug_common::GetModuleDirectory()));
}

}  // namespace
