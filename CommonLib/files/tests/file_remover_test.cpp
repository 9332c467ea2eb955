#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/file_remover.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

class FailingStrategy : public util::IFileRemoveStrategy {
public:
    void RemoveFile(const std::string&) override { throw exc::runtime_exc_t(std::string("disk on fire")); }
};

class RecordingStrategy : public util::IFileRemoveStrategy {
public:
    void RemoveFile(const std::string& path) override { removed.push_back(path); }
    std::vector<std::string> removed;
};

}  // namespace

TEST(FileRemover, RemovesTheFileWhenItGoes) {
    test_support::temp_folder_t folder("kavor remover");
    const std::string path = folder.path() + "/output";
    std::ofstream(path) << "x";
    {
        util::CFileRemover remover(path, boost::make_shared<util::CFsFileRemoveStrategy>());
        EXPECT_TRUE(boost::filesystem::exists(path));
    }
    EXPECT_FALSE(boost::filesystem::exists(path));

    test_support::log_capture_t capture;
    {
        // Never created: nothing to do, nothing logged.
        util::CFileRemover remover(path, boost::make_shared<util::CFsFileRemoveStrategy>());
    }
    EXPECT_EQ(capture.bodies(), "");

    const auto recording = boost::make_shared<RecordingStrategy>();
    { util::CFileRemover remover(path, recording); }
    EXPECT_EQ(recording->removed, std::vector<std::string>{path});
}

TEST(FileRemover, StrategyFailureIsAWarning) {
    test_support::log_capture_t capture;
    { util::CFileRemover remover("/tmp/x", boost::make_shared<FailingStrategy>()); }
    EXPECT_EQ(capture.bodies(),
              "         | WARN|Failed to delete file: /tmp/x\n         | >>  |disk on fire\n");
}

TEST(FileRemover, EmptyStrategyIsRefused) {
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] {
                  util::CFileRemover remover("/tmp/x", boost::shared_ptr<util::IFileRemoveStrategy>());
              }),
              "Unable to initiate file remover for file /tmp/x: empty file remove strategy");
}

TEST(FsFileRemoveStrategy, DeletionIsBestEffort) {
    test_support::temp_folder_t folder("kavor remover");
    // A non-empty directory cannot be removed as a file: swallowed.
    boost::filesystem::create_directories(folder.path() + "/dir/sub");
    util::CFsFileRemoveStrategy().RemoveFile(folder.path() + "/dir");
    EXPECT_TRUE(boost::filesystem::exists(folder.path() + "/dir/sub"));
    util::CFsFileRemoveStrategy::RemoveFileUnchecked(folder.path() + "/dir");
    util::CFsFileRemoveStrategy().RemoveFile(folder.path() + "/missing");
}
