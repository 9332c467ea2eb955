#include <cerrno>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/openssl_exc.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::what_of;

// Queues one real OpenSSL error: a fetch of an algorithm nobody offers.
void QueueError() {
    EVP_MD_free(EVP_MD_fetch(nullptr, "NO-SUCH-DIGEST", nullptr));
}

std::string OldestQueuedShortForm() {
    char text[256] = {};
    ERR_error_string_n(ERR_peek_error(), text, sizeof(text));
    return text;
}

class OpenSslErrors : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
    const boost::shared_ptr<ossl::COpenSslModule> module_ = ossl::COpenSslModule::Instance();
};

TEST_F(OpenSslErrors, CheckResultPassesOnlyPositiveResults) {
    EXPECT_NO_THROW(module_->CheckResult(1, "x"));
    EXPECT_NO_THROW(module_->CheckResult(7, "x"));
    for (const int result : {0, -1}) {
        SCOPED_TRACE(result);
        EXPECT_EQ(
            what_of<ossl::COpenSslExc>([&] { module_->CheckResult(result, "Set crypto provider path"); }),
            "'Set crypto provider path' (Unknown error)");
    }
}

TEST_F(OpenSslErrors, ThrowOpenSslErrorTakesTheWholeQueueAndKeepsErrno) {
    QueueError();
    const std::string oldest = OldestQueuedShortForm();
    QueueError();
    QueueError();
    errno = ENOENT;
    const std::string text =
        what_of<ossl::COpenSslExc>([&] { module_->ThrowOpenSslError("Load crypto provider config"); });
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ERR_peek_error(), 0u) << "the queue is empty afterwards";

    const std::string head = "'Load crypto provider config' (" + oldest + "\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    // Two more errors, each on a line of its own that OpenSSL ends with its own line break.
    size_t breaks = 0;
    for (const char c : text) {
        breaks += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(breaks, 4u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n)");
}

TEST_F(OpenSslErrors, CloneKeepsCodeAndClassAndRaiseThrowsTheClass) {
    ossl::COpenSslExc e("'x' (Unknown error)");
    EXPECT_EQ(e.get_code(), 0);
    e.set_code(42);
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    const auto* typed = dynamic_cast<const ossl::COpenSslExc*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->get_code(), 42);
    EXPECT_EQ(std::string(typed->what()), "'x' (Unknown error)");
    EXPECT_THROW(copy->raise(), ossl::COpenSslExc);
}

TEST_F(OpenSslErrors, SslExcTakesOnlyTheOldestError) {
    QueueError();
    const unsigned long oldest = ERR_peek_error();
    QueueError();
    const ossl::CSslExc e("d2i_X509 failed");
    EXPECT_EQ(std::string(e.what()),
              ossl::CSslExc::FormatErrorCode(static_cast<int32_t>(oldest)) + "\nd2i_X509 failed");
    EXPECT_NE(ERR_get_error(), 0u) << "the newer error stays queued";
    EXPECT_EQ(ERR_get_error(), 0u);

    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    EXPECT_THROW(copy->raise(), ossl::CSslExc);
    EXPECT_EQ(std::string(copy->what()), std::string(e.what()));
}

TEST_F(OpenSslErrors, SslExcTextForms) {
    char zero[256] = {};
    ERR_error_string_n(0, zero, sizeof(zero));
    const std::string code_line = std::string("SSL error, code: [0].") + zero;
    struct {
        const char* name;
        ossl::CSslExc e;
        std::string what;
    } cases[] = {
        {"bare", ossl::CSslExc(), code_line},
        {"message", ossl::CSslExc("i2d_X509 failed"), code_line + "\ni2d_X509 failed"},
        {"one argument", ossl::CSslExc("Unable to open PKCS12 file %1", std::string("/a b")),
         code_line + "\nUnable to open PKCS12 file /a b"},
        {"two arguments", ossl::CSslExc("%1 and %2", std::string("a"), std::string("b")),
         code_line + "\na and b"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.e.what()), c.what);
    }
    ossl::CSslExc added("x");
    added.AddErrorCode(0);
    EXPECT_EQ(std::string(added.what()), code_line + "\nx\n" + code_line);
}

TEST_F(OpenSslErrors, FormatErrorCodeRendersTheTopBitCodeAsNegativeButLooksItUp) {
    // OpenSSL marks system errors with the top bit; the text still names the system error.
    const unsigned long code = ERR_PACK(ERR_LIB_SYS, 0, 2) | ERR_SYSTEM_FLAG;
    char expected[256] = {};
    ERR_error_string_n(code, expected, sizeof(expected));
    const int32_t as_int = static_cast<int32_t>(static_cast<uint32_t>(code));
    ASSERT_LT(as_int, 0);
    EXPECT_EQ(ossl::CSslExc::FormatErrorCode(as_int),
              "SSL error, code: [" + std::to_string(as_int) + "]." + expected);
}

TEST(MakeProviderModulePath, JoinsDirectoryNameAndSuffix) {
    const struct {
        const char* directory;
        const char* name;
        const char* path;
    } cases[] = {
        {"/x/", "legacy", "/x/legacy.so"},
        {"/x", "legacy", "/x/legacy.so"},
        {"/x", "legacy.SO", "/x/legacy.SO"},
        {"/x", "fips.so", "/x/fips.so"},
        {"", "fips", "fips"},
        {"", "fips.so", "fips.so"},
        {"/opt/kavor/openssl3/3.0.0/lib/ossl-modules/", "fips",
         "/opt/kavor/openssl3/3.0.0/lib/ossl-modules/fips.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
        EXPECT_EQ(ossl::MakeProviderModulePath(c.directory, c.name), c.path);
    }
}

}  // namespace
