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

TEST(CredentialMethods, TextThatDoesNotParseIsHiddenOnlyWhenItMayHoldASecret) {
    EXPECT_EQ(mtl::MaskInvokeArgsText("X", "<InputArguments><keyBytes value=\"k\""),
              "<not shown: the arguments do not parse and may hold a secret>");
    EXPECT_EQ(mtl::MaskInvokeArgsText("X", "not xml"), "not xml");
}

}  // namespace
