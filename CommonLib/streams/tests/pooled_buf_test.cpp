#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/pooled_buf.h"
#include "CommonLib/threads/singleton_exc.h"
#include "CommonLib/threads/singleton_manager.h"
#include "tests/support/what_of.h"

namespace {

using io::block::bufs_pool_t;
using io::block::CPooledBuf;

// A pool that keeps blocks from 1 byte up, so that the small buffers of these cases go back to
// it and can be counted there.
boost::shared_ptr<bufs_pool_t> SmallBlockPool() {
    return boost::make_shared<bufs_pool_t>(17, 1, 1024 * 1024);
}

std::string Bytes(const CPooledBuf& buffer, size_t count) {
    return std::string(buffer.GetData(), count);
}

// Cases that need the process-wide pool initialise the singleton manager and dispose of it.
class WithSingletonManager : public ::testing::Test {
protected:
    WithSingletonManager() { util::CSingletonManager::Initialize(); }
    ~WithSingletonManager() override { util::CSingletonManager::Dispose(); }
};

}  // namespace

TEST(CPooledBuf, ResizeKeepsABlockThatFitsAndGrowsByTheFactorOtherwise) {
    const boost::shared_ptr<bufs_pool_t> pool = boost::make_shared<bufs_pool_t>();
    const boost::shared_ptr<CPooledBuf> buffer = CPooledBuf::Create(256, pool);
    buffer->Resize(100);
    std::memset(buffer->GetData(), 'x', 100);
    const char* const block = buffer->GetData();

    buffer->Resize(200);
    EXPECT_EQ(buffer->GetData(), block);
    EXPECT_EQ(buffer->GetSize(), 200u);

    buffer->Resize(300);
    EXPECT_NE(buffer->GetData(), block);
    EXPECT_EQ(buffer->GetSize(), 300u);
    EXPECT_EQ(Bytes(*buffer, 100), std::string(100, 'x'));
    // max(300, 256 x 2.0): a new array of 512 bytes from a pool that keeps none that small.
    buffer->Resize(512);
    EXPECT_EQ(buffer->GetData()[511], '\0');
}

TEST(CPooledBuf, AssignedBuffersShareTheBlockUntilOneIsResized) {
    const boost::shared_ptr<bufs_pool_t> pool = SmallBlockPool();
    CPooledBuf a(10, pool);
    std::memcpy(a.GetData(), "abcdefghij", 10);
    CPooledBuf b(5, pool);
    b = a;
    EXPECT_EQ(b.GetData(), a.GetData());
    EXPECT_EQ(b.GetSize(), 10u);
    EXPECT_EQ(pool->get_stats().pooled_count, 1u);  // b's own block went back

    b.Resize(8);  // shrinking a shared block still copies
    EXPECT_NE(b.GetData(), a.GetData());
    std::memcpy(b.GetData(), "ABCDEFGH", 8);
    EXPECT_EQ(Bytes(a, 10), "abcdefghij");
    EXPECT_EQ(Bytes(b, 8), "ABCDEFGH");

    b = b;  // assigning to itself keeps the block out of the pool
    EXPECT_EQ(Bytes(b, 8), "ABCDEFGH");
}

TEST(CPooledBuf, LastHolderReturnsTheBlockExactlyOnce) {
    const boost::shared_ptr<bufs_pool_t> pool = SmallBlockPool();
    {
        CPooledBuf first(64, pool);
        {
            CPooledBuf second(1, pool);
            second = first;
            EXPECT_EQ(pool->get_stats().pooled_count, 1u);  // second's own block
        }
        EXPECT_EQ(pool->get_stats().pooled_count, 1u);  // first still holds the shared one
    }
    EXPECT_EQ(pool->get_stats().pooled_count, 2u);
    EXPECT_EQ(pool->get_total_size(), 64u + 1u);
}

TEST(CPooledBuf, DefaultBufferNeedsTheProcessWidePool) {
    EXPECT_EQ(test_support::what_of<util::CSingletonManagerIsNotInitializedExc>([] { CPooledBuf buffer; }),
              "Singleton manager is not initialized\n"
              "--tr:Failed to get singleton. Type: [N2io5block11bufs_pool_tE]");
}

TEST_F(WithSingletonManager, DefaultBufferStartsEmptyAndTakesItsFirstBlockFromThePool) {
    CPooledBuf buffer;
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetPool(), bufs_pool_t::instance());
    buffer.Resize(100);
    EXPECT_EQ(buffer.GetSize(), 100u);
    EXPECT_NE(buffer.GetData(), nullptr);
}

TEST_F(WithSingletonManager, PooledMemoryStreamWritesIntoItsDataBuffer) {
    io::mem_stream_tt<CPooledBuf> stream;
    EXPECT_EQ(stream.write("0123456789", 10), 10u);
    const boost::shared_ptr<CPooledBuf> buffer = stream.get_buffer();
    EXPECT_EQ(buffer->GetSize(), 10u);
    EXPECT_EQ(Bytes(*buffer, 10), "0123456789");
    EXPECT_EQ(stream.get_mem_dev()->get_data_buffer(), buffer);

    // Over a given buffer: read back, overwrite in the middle, grow at the end.
    io::mem_dev_tt<CPooledBuf> dev(buffer);
    char read[4] = {};
    EXPECT_EQ(dev.read(read, 4), 4u);
    EXPECT_EQ(std::string(read, 4), "0123");
    dev.seek(8);
    dev.write("abcde", 5);
    EXPECT_EQ(dev.size(), 13u);
    EXPECT_EQ(Bytes(*buffer, 13), "01234567abcde");

    // The array kinds have no data buffer.
    EXPECT_FALSE(io::mem_dev_tt<cnt::array_t<char>>().get_data_buffer());
}
