/*
 * Fills a pool with devices under ids and kinds and checks lookup by kind, removal and the making
 * of subsets. Nothing is read from or written to the devices; what counts is which pointer comes
 * back and in what order. A subset is a new pool made from chosen ids that shares the devices and
 * owner of the first and carries over its flags.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "CommonLib/streams/mem_dev.h"
#include "tests/support/what_of.h"

namespace {

using io::io_dev_pool_t;
using dev_ptr_t = boost::shared_ptr<io::io_dev_t>;

// Each call makes a separate device, so comparing pointers tells them apart.
dev_ptr_t Dev() {
    return boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
}

guid::guid_t Id(const char* text) {
    return guid::guid_t(std::string(text));
}

// The ids differ in the last digit alone and sort as kA, kB, kC.
const guid::guid_t kA = Id("{00000000-0000-0000-0000-00000000000a}");
const guid::guid_t kB = Id("{00000000-0000-0000-0000-00000000000b}");
const guid::guid_t kC = Id("{00000000-0000-0000-0000-00000000000c}");

}  // namespace

TEST(IoDevPool, KindNames) {
    EXPECT_EQ(io_dev_pool_t::get_kind_name(0), "transport");
    EXPECT_EQ(io_dev_pool_t::get_kind_name(1), "traffic control");
    EXPECT_EQ(io_dev_pool_t::get_kind_name(7), "unknown");
}

TEST(IoDevPool, FindsByKindInIdOrderAndReplacesAnEntryOfTheSameId) {
    io_dev_pool_t pool(boost::shared_ptr<void>(), 0);
    const dev_ptr_t a = Dev(), b = Dev(), c = Dev(), replaced = Dev();
    // Added in descending order of id, so the ascending order found below comes from the pool.
    pool.add(kC, c, io_dev_pool_t::kTrafficControl);
    pool.add(kB, b, io_dev_pool_t::kTrafficControl);
    pool.add(kA, replaced, io_dev_pool_t::kTransport);
    pool.add(kA, a, io_dev_pool_t::kTrafficControl);  // one entry, now of kind 1

    // The second add under kA replaced both the device and its kind, so nothing is left under
    // transport.
    EXPECT_EQ(pool.count_by_kind(io_dev_pool_t::kTransport), 0u);
    EXPECT_EQ(pool.count_by_kind(io_dev_pool_t::kTrafficControl), 3u);
    EXPECT_FALSE(pool.find_by_kind(io_dev_pool_t::kTransport));
    EXPECT_EQ(pool.find_traffic_control(), a);
    // Starts with one element, which must survive the call.
    std::vector<dev_ptr_t> devices{replaced};
    pool.get_devices_by_kind(io_dev_pool_t::kTrafficControl, devices);  // appended
    EXPECT_EQ(devices, (std::vector<dev_ptr_t>{replaced, a, b, c}));
    std::vector<guid::guid_t> ids;
    pool.get_ids_by_kind(io_dev_pool_t::kTrafficControl, ids);
    EXPECT_EQ(ids, (std::vector<guid::guid_t>{kA, kB, kC}));

    pool.remove_traffic_control();  // only the first
    EXPECT_EQ(pool.count_by_kind(io_dev_pool_t::kTrafficControl), 2u);
    EXPECT_EQ(pool.find_traffic_control(), b);
    pool.clear();
    EXPECT_FALSE(pool.find_traffic_control());
    // Nothing is left to remove, and the call must simply return.
    pool.remove_traffic_control();
}

TEST(IoDevPool, SubsetTakesTheChosenEntriesOrNothing) {
    const auto owner = boost::make_shared<int>(7);
    uint32_t flags = 0;
    io::InitFlags(flags);
    io::SetFlags(flags, 0x4);
    io_dev_pool_t pool(owner, flags);
    const dev_ptr_t a = Dev(), c = Dev();
    pool.add(kA, a, io_dev_pool_t::kTransport);
    pool.add(kC, c, io_dev_pool_t::kTrafficControl);

    const boost::shared_ptr<io_dev_pool_t> subset = pool.create_subset({kC});
    EXPECT_EQ(subset->find_traffic_control(), c);
    EXPECT_EQ(subset->count_by_kind(io_dev_pool_t::kTransport), 0u);
    EXPECT_EQ(subset->get_owner(), owner);
    EXPECT_TRUE(io::TestFlags(subset->get_flags(), 0x4));
    EXPECT_FALSE(io::TestFlags(subset->get_flags(), 0x3));
    // Containment goes one way: the pool has kC, but the subset lacks kA. An empty pool counts as
    // contained.
    EXPECT_TRUE(pool.contains_all(*subset));
    EXPECT_FALSE(subset->contains_all(pool));
    EXPECT_TRUE(pool.contains_all(io_dev_pool_t(owner, 0)));

    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] {
            // kA is present and kB is not: one missing id fails the whole request, and the counts
            // after it show the source pool unchanged.
            pool.create_subset({kA, kB});
        }),
        "TCP connections pool does not contain connection with ID '{00000000-0000-0000-0000-00000000000b}'.");
    EXPECT_EQ(pool.count_by_kind(io_dev_pool_t::kTransport), 1u);
    EXPECT_EQ(pool.count_by_kind(io_dev_pool_t::kTrafficControl), 1u);
}
