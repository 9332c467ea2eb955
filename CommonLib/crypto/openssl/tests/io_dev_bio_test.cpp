#include <functional>
#include <string>

#include <openssl/err.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/io_dev_bio.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using ossl::CIoDevBIOHolder;
using test_support::what_of;

// A device whose every call does what the test says; by default it moves everything.
class scripted_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    std::function<uint64_t(void*, uint64_t)> on_read = [](void*, uint64_t size) { return size; };
    std::function<uint64_t(const void*, uint64_t)> on_write = [](const void*, uint64_t size) { return size; };
    std::function<void()> on_close = [] {};

    uint64_t read(void* buffer, uint64_t size) override { return on_read(buffer, size); }
    uint64_t write(const void* buffer, uint64_t size) override { return on_write(buffer, size); }
    void close() override { on_close(); }
};

class IoDevBio : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }

    boost::shared_ptr<CIoDevBIOHolder> Make(bool allow_partial) {
        return ossl::CreateIoDevBio(dev_, allow_partial);
    }
    static ossl::CIoDevBioContext* Context(const boost::shared_ptr<CIoDevBIOHolder>& holder) {
        return CIoDevBIOHolder::GetContext(holder->GetBio());
    }

    const boost::shared_ptr<scripted_dev_t> dev_ = boost::make_shared<scripted_dev_t>();
};

TEST_F(IoDevBio, MovesBytesThroughTheDevice) {
    std::string written;
    dev_->on_write = [&](const void* data, uint64_t size) {
        written.append(static_cast<const char*>(data), size);
        return size;
    };
    dev_->on_read = [](void* buffer, uint64_t size) {
        static_cast<char*>(buffer)[0] = 'r';
        return size < 1 ? size : 1;
    };
    const auto holder = Make(false);
    BIO* bio = holder->GetBio();
    EXPECT_EQ(BIO_write(bio, "abc", 3), 3);
    EXPECT_EQ(BIO_puts(bio, "de"), 2);
    EXPECT_EQ(written, "abcde");
    char buffer[8] = {};
    EXPECT_EQ(BIO_read(bio, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(buffer[0], 'r');
    EXPECT_EQ(BIO_flush(bio), 1);
    EXPECT_EQ(BIO_gets(bio, buffer, sizeof(buffer)), -1);
    EXPECT_FALSE(CIoDevBIOHolder::HasPendingError(Context(holder)));
}

TEST_F(IoDevBio, ZeroBytesOnAStreamMeanTheConnectionClosedOnEveryCall) {
    dev_->on_read = [](void*, uint64_t) { return uint64_t{0}; };
    const auto holder = Make(false);
    char buffer[4];
    EXPECT_EQ(BIO_read(holder->GetBio(), buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(BIO_should_retry(holder->GetBio()));
    ASSERT_TRUE(CIoDevBIOHolder::HasPendingError(Context(holder)));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                      CIoDevBIOHolder::ThrowPendingError(Context(holder), "Failed to read TLS record.");
                  }),
                  "Connection was closed.\n"
                  "--tr:IoDevBIO: I/O error occurred during read operation.\n"
                  "--tr:Failed to read TLS record.");
    }
}

TEST_F(IoDevBio, ZeroBytesWithPartialTransfersAskForARetry) {
    dev_->on_read = [](void*, uint64_t) { return uint64_t{0}; };
    dev_->on_write = [](const void*, uint64_t) { return uint64_t{0}; };
    const auto holder = Make(true);
    BIO* bio = holder->GetBio();
    char buffer[4];
    EXPECT_EQ(BIO_read(bio, buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(BIO_should_retry(bio));
    EXPECT_TRUE(BIO_should_read(bio));
    EXPECT_EQ(BIO_write(bio, "x", 1), 0);
    EXPECT_TRUE(BIO_should_retry(bio));
    EXPECT_TRUE(BIO_should_write(bio));
    EXPECT_FALSE(CIoDevBIOHolder::HasPendingError(Context(holder)));
    EXPECT_NO_THROW(CIoDevBIOHolder::ThrowPendingError(Context(holder), "x"));
}

TEST_F(IoDevBio, ClosedConnectionFromTheDevicePassesUnchanged) {
    dev_->on_write = [](const void*, uint64_t) -> uint64_t { throw exc::CCloseTCPConnection(); };
    const auto holder = Make(false);
    EXPECT_EQ(BIO_write(holder->GetBio(), "x", 1), 0);
    try {
        CIoDevBIOHolder::ThrowPendingError(Context(holder), "Failed to write TLS record.");
        FAIL() << "nothing thrown";
    } catch (const exc::CCloseTCPConnection& e) {
        EXPECT_STREQ(e.what(), "TCP stream was closed");
    }
}

TEST_F(IoDevBio, ReadFailureGoesFirstAndCarriesBothLines) {
    dev_->on_read = [](void*, uint64_t) -> uint64_t { throw exc::runtime_exc_t("Socket recv failed."); };
    dev_->on_write = [](const void*, uint64_t) -> uint64_t {
        throw exc::runtime_exc_t("Socket send failed.");
    };
    const auto holder = Make(true);
    char buffer[4];
    EXPECT_EQ(BIO_write(holder->GetBio(), "x", 1), 0);
    EXPECT_EQ(BIO_read(holder->GetBio(), buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(BIO_should_retry(holder->GetBio()));
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [&] { CIoDevBIOHolder::ThrowPendingError(Context(holder), "TLS failed."); }),
              "Socket recv failed.\n"
              "--tr:IoDevBIO: I/O error occurred during read operation.\n"
              "--tr:IoDevBIO: I/O error occurred during write operation.\n"
              "--tr:TLS failed.");
}

TEST_F(IoDevBio, CloseDeviceClosesOrAddsItsLine) {
    int closed = 0;
    dev_->on_close = [&] { ++closed; };
    const auto holder = Make(false);
    CIoDevBIOHolder::CloseDevice(Context(holder));
    EXPECT_EQ(closed, 1);
    dev_->on_close = [] { throw exc::runtime_exc_t("close failed"); };
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CIoDevBIOHolder::CloseDevice(Context(holder)); }),
              "close failed\n--tr:Failed to close BIO socket");
}

TEST_F(IoDevBio, ABioWithoutContextFailsWithoutThrowing) {
    BIO* bio = BIO_new(ossl::GetIoDevBioMethod());
    ASSERT_NE(bio, nullptr);
    char buffer[4];
    EXPECT_EQ(BIO_read(bio, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(BIO_write(bio, "x", 1), -1);
    EXPECT_EQ(CIoDevBIOHolder::GetContext(bio), nullptr);
    char text[256] = {};
    ERR_error_string_n(ERR_peek_error(), text, sizeof(text));
    const char* data = nullptr;
    ERR_peek_error_data(&data, nullptr);
    EXPECT_STREQ(data, "Expected initialized BIO device") << text;
    BIO_free(bio);
}

TEST_F(IoDevBio, ReleasedBioBelongsToTheCaller) {
    const auto holder = Make(false);
    BIO* bio = holder->ReleaseBio();
    EXPECT_EQ(holder->GetBio(), nullptr);
    EXPECT_NE(CIoDevBIOHolder::GetContext(bio), nullptr);
    EXPECT_EQ(dev_.use_count(), 2) << "the context holds the device";
    BIO_free(bio);
    EXPECT_EQ(dev_.use_count(), 1) << "freeing the BIO lets go of the device";

    BIO* memory = BIO_new(BIO_s_mem());
    EXPECT_EQ(CIoDevBIOHolder::GetContext(memory), nullptr) << "a BIO of another method has no context";
    BIO_free(memory);
}

}  // namespace
