#include <string>

#include <gtest/gtest.h>

#include "mtl/credential_methods.h"

namespace {

TEST(CredentialMethods, NamesMatchExactlyWithLetterCase) {
    for (const wchar_t* name : {L"FcSetShareCreds", L"DDBoostSetCreds", L"DDBoostCheckConnection",
                                L"StoreOnceSetCreds", L"StoreOnceCheckConnection", L"NdmpSetCreds"}) {
        EXPECT_TRUE(mtl::IsCredentialMethod(name));
    }
    EXPECT_FALSE(mtl::IsCredentialMethod(L"ndmpsetcreds"));
    EXPECT_FALSE(mtl::IsCredentialMethod(L"SetDorvexAuthClient"));
}

TEST(CredentialMethods, MasksKeyBytesAtAnyDepthAndKeepsTheRest) {
    const std::string xml =
        "<InputArguments><certBytes value=\"CERT\" /><keyBytes value=\"PRIVATE\" />"
        "<list><item><InputArguments><keyBytes><value Val=\"INNER\" "
        "/></keyBytes></InputArguments></item></list>"
        "</InputArguments>";
    EXPECT_EQ(mtl::MaskInvokeArgsText("SetDorvexAuthClient", xml),
              "<InputArguments><certBytes value=\"CERT\" /><keyBytes value=\"***\" />"
              "<list><item><InputArguments><keyBytes><value Val=\"***\" "
              "/></keyBytes></InputArguments></item></list>"
              "</InputArguments>");
}

TEST(CredentialMethods, MasksEveryArgumentOfACredentialMethod) {
    EXPECT_EQ(mtl::MaskInvokeArgsText(
                  L"NdmpSetCreds",
                  L"<InputArguments><user value=\"u\" /><hosts><value Val=\"h\" /></hosts></InputArguments>"),
              L"<InputArguments><user value=\"***\" /><hosts><value Val=\"***\" /></hosts></InputArguments>");
}

TEST(CredentialMethods, MasksTheNamesAsTheHandlerDecodesThem) {
    // C1 82 is an overlong "B": the handler's decoding reads the argument "keyBytes".
    const std::string overlong = "<InputArguments><key\xC1\x82ytes value=\"S\"/></InputArguments>";
    EXPECT_TRUE(mtl::MayHoldSecret("X", overlong));
    EXPECT_EQ(mtl::MaskInvokeArgsText("X", overlong),
              "<InputArguments><keyBytes value=\"***\" /></InputArguments>");
    const struct {
        std::string xml;
        std::string shown;
    } hidden[] = {
        // Broken, but what the handler would decode names the secret.
        {"<InputArguments><key\xC1\x82ytes value=\"S\"",
         "<not shown: the arguments do not parse and may hold a secret>"},
        // Not UTF-8 at all: nothing of it can be read, nothing of it is shown.
        {"<InputArguments><a value=\"S\xE4\" /></InputArguments>",
         "<not shown: the arguments do not parse and may hold a secret>"},
    };
    for (const auto& c : hidden) {
        SCOPED_TRACE(c.xml);
        EXPECT_TRUE(mtl::MayHoldSecret("X", c.xml));
        EXPECT_EQ(mtl::MaskInvokeArgsText("X", c.xml), c.shown);
    }
}

TEST(CredentialMethods, TextThatDoesNotParseIsHiddenOnlyWhenItMayHoldASecret) {
    EXPECT_EQ(mtl::MaskInvokeArgsText("X", "<InputArguments><keyBytes value=\"k\""),
              "<not shown: the arguments do not parse and may hold a secret>");
    EXPECT_EQ(mtl::MaskInvokeArgsText("X", "not xml"), "not xml");
}

}  // namespace
