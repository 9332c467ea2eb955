#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/log_name_packing.h"

TEST(LogNamePacking, PacksSeparatorsOfTheLogSetupTextAndHighBytes) {
    struct Case {
        std::string text;
        std::string packed;
    } cases[] = {
        {"/var/log/a-b_c,d.log", "/var/log/a_Bb__c_Ad.log"},
        {",-+@&{}'\"_", "_A_B_C_D_E_F_G_H_I__"},
        {"caf\xc3\xa9", "caf_Xffc3_Xffa9"},
        {"a b/=.\t", "a b/=.\t"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::pack_log_name(c.text), c.packed);
        EXPECT_EQ(util::unpack_log_name(c.packed), c.text);
    }
    // Every byte value survives the round trip.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(util::unpack_log_name(util::pack_log_name(all)), all);
    EXPECT_EQ(util::unpack_log_name("_X00c3"), "\xc3");
}

TEST(LogNamePacking, MalformedSequencesAreErrors) {
    struct Case {
        const char* packed;
        const char* expected;
    } cases[] = {
        {"a_", "Failed to unpack log name string: Unexpected end of sequence"},
        {"_Z", "Failed to unpack log name string: Incorrect sequence: [Z]."},
        {"_X4", "Failed to unpack log char value: Unexpected end of sequence"},
        {"_Xzzzz", "Cannot convert string value to signed integer. Given string: [zzzz]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        try {
            util::unpack_log_name(c.packed);
            ADD_FAILURE() << "no exception";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}
