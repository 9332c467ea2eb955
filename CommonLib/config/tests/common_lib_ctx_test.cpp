#include <thread>

#include <gtest/gtest.h>
#include <boost/shared_ptr.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/streams/cout_multiplexor.h"

TEST(CommonLibCtx, OneContextForAllThreads) {
    boost::shared_ptr<CCommonLibCtx> first;
    boost::shared_ptr<CCommonLibCtx> second;
    std::thread a([&] { first = CCommonLibCtx::Instance(); });
    std::thread b([&] { second = CCommonLibCtx::Instance(); });
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, CCommonLibCtx::Instance());
    ASSERT_TRUE(first->GetCoutMultiplexor());
    EXPECT_EQ(first->GetCoutMultiplexor(), second->GetCoutMultiplexor());
}
