#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/guid.h"
#include "rpc/connection_forwarder_map.h"
#include "tests/support/what_of.h"

namespace {

class idle_forwarder_t : public kavorrpc::server::IConnectionForwarder {
public:
    void Forward(const boost::shared_ptr<api::CSocketIP>&) override {}
};

guid::guid_t forwarder_test_id(const char* text) {
    guid::guid_t id;
    id.FromAString(text);
    return id;
}

TEST(ConnectionForwarderMap, KeepsTheFirstForwarderOfAnIdAndNamesTheIdInItsRefusals) {
    const auto forwarders = kavorrpc::server::CreateConnectionForwarderMap();
    const guid::guid_t id = forwarder_test_id("{1EB701B6-4A55-4535-961C-65FECCFA3584}");
    const auto first = boost::make_shared<idle_forwarder_t>();
    forwarders->Register(id, first);
    EXPECT_EQ(
        test_support::what_of([&] { forwarders->Register(id, boost::make_shared<idle_forwarder_t>()); }),
        "Connection forwarder with ID {1eb701b6-4a55-4535-961c-65feccfa3584} already registered");
    EXPECT_EQ(forwarders->Get(id), first);

    const guid::guid_t other = forwarder_test_id("{74E2FCD7-7AC0-4BF5-A9C7-BD93E1AA4E71}");
    EXPECT_EQ(test_support::what_of([&] { forwarders->Get(other); }),
              "Connection forwarder with ID {74e2fcd7-7ac0-4bf5-a9c7-bd93e1aa4e71} not registered");
    forwarders->Unregister(other);  // never registered: nothing happens
    EXPECT_EQ(forwarders->Get(id), first);

    forwarders->Unregister(id);
    EXPECT_EQ(test_support::what_of([&] { forwarders->Get(id); }),
              "Connection forwarder with ID {1eb701b6-4a55-4535-961c-65feccfa3584} not registered");
    forwarders->Register(id, first);  // free again
    EXPECT_EQ(forwarders->Get(id), first);
}

TEST(ConnectionForwarderMap, HashesAnIdAsTheXorOfItsTwoLittleEndianHalves) {
    // b6 01 b7 1e 55 4a 35 45 | 96 1c 65 fe cc fa 35 84 on the wire.
    const guid::guid_t id = forwarder_test_id("{1EB701B6-4A55-4535-961C-65FECCFA3584}");
    EXPECT_EQ(kavorrpc::server::CConnectionForwarderMap::HashId()(id),
              static_cast<size_t>(0x45354a551eb701b6ULL ^ 0x8435faccfe651c96ULL));
    EXPECT_EQ(kavorrpc::server::CConnectionForwarderMap::HashId()(guid::guid_t()), 0u);
}

}  // namespace
