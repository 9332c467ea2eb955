// The libzfs binding against libraries of our own (tests/libzfs_stub.cpp): loading and its
// failures, the handlers' lifetimes, the error functions and the pool iteration.
#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/dl_open_exc.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_handlers.h"
#include "agents/zfs/zfs_iteration.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"
#include "agents/zfs/zfs_pool_iteration.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using test_support::what_of;

// Each test's stub records its calls in a file of the test's own.
class ZfsLibBinding : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_support::temp_folder_t>("kavor zfs binding");
        ::setenv("KAVOR_STUB_CALL_LOG", (folder_->path() + "/calls").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KAVOR_STUB_CALL_LOG"); }

    std::string calls() const {
        std::ifstream in(folder_->path() + "/calls");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A control function of the loaded stub.
    template <typename Function>
    static Function stub(const char* name) {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        return reinterpret_cast<Function>(::dlsym(lib->GetLibraryHandle(), name));
    }
    static void set_error(int code, const char* description) {
        stub<void (*)(int, const char*)>("stub_set_error")(code, description);
    }

private:
    std::unique_ptr<test_support::temp_folder_t> folder_;
};

TEST_F(ZfsLibBinding, WithoutTheLibraryOnTheSearchPathTheHolderFailsAndStoresNothing) {
    test_support::log_capture_t capture;
    const std::string what = what_of<lin::CDLOpenExc>([] { CZfsLibInstanceHandlerHolder holder; });
    EXPECT_EQ(
        what,
        "Failed to open library [libzfs.so]: libzfs.so: cannot open shared object file: No such file or "
        "directory.\n--tr:Failed to load ZFS lib [libzfs.so].\n--tr:Failed to create zfs lib instance.");
    EXPECT_NE(capture.bodies().find("Importing ZFS lib [libzfs.so]. Failed."), std::string::npos)
        << capture.bodies();
    EXPECT_EQ(what_of([] { CZfsLibInstanceHandlerHolder::GetInstance(); }), "Zfs lib is not loaded.");
}

TEST_F(ZfsLibBinding, ALibraryLackingANameItNeverCallsStillFailsToLoadAndIsUnloaded) {
    test_support::log_capture_t capture;
    const std::string what = what_of<lin::CDLOpenExc>(
        [] { CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB_WITHOUT_UNMOUNTALL); });
    EXPECT_EQ(what.rfind("Failed to load symbol [zfs_unmountall]: ", 0), 0u) << what;
    EXPECT_NE(
        what.find(
            "\nFailed to bind the ZFS library function [zfs_unmountall].\n--tr:Failed to load ZFS lib ["),
        std::string::npos)
        << what;
    EXPECT_NE(what.find("].\n--tr:Failed to create zfs lib instance."), std::string::npos) << what;
    EXPECT_NE(capture.bodies().find("Unloading zfs library"), std::string::npos) << capture.bodies();
    EXPECT_EQ(calls(), "unloaded\n");
    EXPECT_EQ(what_of([] { CZfsLibInstanceHandlerHolder::GetInstance(); }), "Zfs lib is not loaded.");
}

TEST_F(ZfsLibBinding, ADatasetHandlerThatOutlivesTheHolderClosesItsHandleBeforeTheUnload) {
    boost::shared_ptr<CZfsHandler> handle;
    {
        CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
        const auto library = CZfsLibHandler::Create();
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        handle =
            boost::make_shared<CZfsHandler>(lib->zfs_open(library->GetHandle(), "d", ZFS_TYPE_FILESYSTEM));
    }
    EXPECT_EQ(what_of([] { CZfsLibInstanceHandlerHolder::GetInstance(); }), "Zfs lib is not loaded.");
    EXPECT_EQ(calls(), "libzfs_init\nzfs_open\nlibzfs_fini\n");
    handle.reset();
    EXPECT_EQ(calls(), "libzfs_init\nzfs_open\nlibzfs_fini\nzfs_close\nunloaded\n");
}

TEST_F(ZfsLibBinding, ALibraryHandleThatCannotBeMadeFails) {
    CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
    stub<void (*)(int)>("stub_set_init_fails")(1);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CZfsLibHandler::Create(); }), "Failed to init zfs handle.");
}

TEST_F(ZfsLibBinding, ErrorsCarryTheLibrarysCodeAndDescriptionThenTheContext) {
    CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
    const auto library = CZfsLibHandler::Create();

    // Code 0: nothing to report, whatever the call before returned.
    EXPECT_FALSE(HasZfsError(library->GetHandle()));
    EXPECT_NO_THROW(ThrowIfZfsError(library->GetHandle(), "Failed to read."));

    set_error(EZFS_NOENT, "dataset does not exist");
    EXPECT_TRUE(HasZfsError(library->GetHandle()));
    try {
        ThrowZfsError(*library, "");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CZfsException& e) {
        EXPECT_EQ(std::string(e.what()), "dataset does not exist");
        EXPECT_EQ(e.lines().size(), 1u);
        EXPECT_EQ(e.GetErrorCode(), EZFS_NOENT);
    }
    try {
        ThrowIfZfsError(library->GetHandle(), "Failed to open ZFS snapshot.");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CZfsException& e) {
        EXPECT_EQ(std::string(e.what()), "dataset does not exist\nFailed to open ZFS snapshot.");
        // The code survives a copy to the heap and a raise of that copy.
        const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
        try {
            copy->raise();
        } catch (const CZfsException& raised) {
            EXPECT_EQ(raised.GetErrorCode(), EZFS_NOENT);
            EXPECT_EQ(std::string(raised.what()), std::string(e.what()));
        }
    }
}

TEST_F(ZfsLibBinding, PoolsAreListedInTheLibrarysOrderAndEachHandleClosedOnce) {
    CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
    stub<void (*)(int, int)>("stub_set_pools")(2, 0);
    {
        const auto pools = ListZfsPools(CZfsLibHandler::Create());
        EXPECT_EQ(pools.size(), 2u);
    }
    EXPECT_EQ(calls(), "libzfs_init\nzpool_iter\nlibzfs_fini\nzpool_close\nzpool_close\n");
}

TEST_F(ZfsLibBinding, AStoppedIterationRaisesTheLibrarysErrorOrAnUnknownError) {
    CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
    stub<void (*)(int, int)>("stub_set_pools")(0, 1);
    const auto library = CZfsLibHandler::Create();
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ListZfsPools(library); }),
              "Unknown error has occurred.\n--tr:Failed to iterate zfs pools.");
    set_error(EZFS_PERM, "permission denied");
    EXPECT_EQ(what_of<CZfsException>([&] { ListZfsPools(library); }),
              "permission denied\n--tr:Failed to iterate zfs pools.");
}

TEST_F(ZfsLibBinding, AFailureInsideTheCallbackStopsTheIterationAndIsRaisedAsItWas) {
    CZfsLibInstanceHandlerHolder holder(KAVOR_TEST_LIBZFS_STUB);
    const auto library = CZfsLibHandler::Create();
    set_error(EZFS_PERM, "permission denied");  // the captured failure wins over the library's
    SZfsIterationCollector<CZfsHandler> collector;
    EXPECT_EQ(collector.Guard([]() -> int { throw exc::runtime_exc_t("Cannot wrap."); }), 1);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { collector.Finish(1, library->GetHandle()); }),
              "Cannot wrap.");
    EXPECT_TRUE(SZfsIterationCollector<CZfsHandler>().Finish(0, library->GetHandle()).empty());
}

TEST(CZfsLibInstanceHandlerHolder, AskedForWithoutAHolderSaysTheLibraryIsNotLoaded) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CZfsLibHandler::Create(); }), "Zfs lib is not loaded.");
}

}  // namespace
}  // namespace zfssupport
