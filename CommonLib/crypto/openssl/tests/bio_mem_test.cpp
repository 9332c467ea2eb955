#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/bio_mem.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/what_of.h"

namespace {

using crypto::openssl::CBioMem;
using test_support::what_of;

TEST(CBioMem, WrittenBytesComeBackOnceFromReadAll) {
    CBioMem bio;
    bio.Create();
    bio.Write("hello", 5);
    const auto bytes = bio.ReadAll();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");
    EXPECT_TRUE(bio.ReadAll()->empty()) << "the BIO is empty afterwards";

    auto secure = boost::make_shared<crypto::secure_array_t>(3, 'k');
    bio.Write(secure);
    EXPECT_EQ(bio.ReadAllAsString(), "kkk");
}

TEST(CBioMem, ReadsOverTheCallersBytes) {
    const std::string text = "abcdef";
    CBioMem bio(text.data(), static_cast<int>(text.size()), true);
    char head[2] = {};
    EXPECT_EQ(bio.Read(head, 2), 2);
    EXPECT_EQ(std::string(head, 2), "ab");
    EXPECT_EQ(bio.Read(head, 0), 0);
    EXPECT_EQ(bio.ReadAllAsString(), "cdef");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { bio.Read(head, 2); }), "Can't read memory BIO.");
}

TEST(CBioMem, HolderOverABioFreesItOnlyWhenOwned) {
    BIO* kept = BIO_new(BIO_s_mem());
    { CBioMem borrowed(kept, false); }
    EXPECT_EQ(BIO_write(kept, "x", 1), 1) << "still alive after the holder";
    { CBioMem owner(kept, true); }  // frees it; the sanitizer reports a leak otherwise
}

TEST(CBioMem, RefusesMissingObjects) {
    CBioMem empty;
    const struct {
        const char* name;
        std::function<void()> call;
        const char* what;
    } cases[] = {
        {"Get of an empty holder", [&] { empty.Get(); }, "Memory BIO not initialized."},
        {"Read of an empty holder",
         [&] {
             char c;
             empty.Read(&c, 1);
         },
         "Memory BIO not initialized."},
        {"Write of an empty holder", [&] { empty.Write("x", 1); }, "Memory BIO not initialized."},
        {"ReadAll of an empty holder", [&] { empty.ReadAll(); }, "Memory BIO not initialized."},
        {"Write of a null array", [&] { empty.Write(boost::shared_ptr<crypto::secure_array_t>()); },
         "Invalid pointer."},
        {"bytes at null", [] { CBioMem bio(nullptr, 1, true); }, "Invalid data for 'Memory BIO'."},
        {"null BIO", [] { CBioMem bio(nullptr, true); }, "Invalid pointer 'Memory BIO'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(what_of<exc::runtime_exc_t>(c.call), c.what);
    }
    // Nothing to write needs no BIO.
    EXPECT_NO_THROW(empty.Write(boost::make_shared<crypto::secure_array_t>()));
    EXPECT_NO_THROW(empty.Write("x", 0));
}

TEST(CBioMem, CheckIoResultNamesUnsupportedOperationsWhateverTheMessage) {
    EXPECT_EQ(CBioMem::CheckIoResult(5, "x"), 5);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CBioMem::CheckIoResult(-2, "x"); }),
              "IO operation is not implemented in the specific BIO type.");
    for (const int result : {0, -1}) {
        SCOPED_TRACE(result);
        EXPECT_EQ(
            what_of<exc::runtime_exc_t>([&] { CBioMem::CheckIoResult(result, "Can't write memory BIO."); }),
            "Can't write memory BIO.");
    }
}

}  // namespace
