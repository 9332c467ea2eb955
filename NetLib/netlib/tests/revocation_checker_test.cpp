/*
 * Runs CRevocationChecker on OpenSSL store contexts whose chains are built from test certificates.
 * A test issues a leaf, sets the allowed sources in params_ and calls Check, which decides from
 * the status cache, an OCSP responder or a CRL served over HTTP. The result is compared with the
 * returned status, the captured log and the entry left in the cache. Fixture and checker share
 * cache_ through params_.statusCache; it is new for each test, while downloaded CRLs are cached
 * for the whole process.
 */
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/ssl/internal/revocation_checker.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/ocsp_test_responses.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::CCertificateStatusCache;
using netlib::ssl::CRevocationChecker;
using netlib::ssl::SCertificateStatus;
using netlib::ssl::SCertVerificationParams;

// A caller's store context after X509_verify_cert built and verified the chain of `leaf` up to
// the trusted `root`, as a handshake's verify callback sees it; `untrusted` are the certificates
// the server sent beside its own.
class verified_store_ctx_t {
public:
    // The store takes its own reference to `root`, but sk_X509_push and X509_STORE_CTX_init take
    // none for `untrusted` and `leaf`: those certificates must outlive this object. With `verify`
    // false the context is initialized but has no verified chain.
    verified_store_ctx_t(const test_support::TestCert& root, const test_support::TestCert& leaf,
                         const std::vector<const test_support::TestCert*>& untrusted = {}, bool verify = true)
        : store_(X509_STORE_new()), ctx_(X509_STORE_CTX_new()), untrusted_(sk_X509_new_null()) {
        X509_STORE_add_cert(store_, root.Get());
        for (const auto* cert : untrusted) {
            sk_X509_push(untrusted_, cert->Get());
        }
        init(leaf, verify);
    }
    // A later caller's context on the same store (hooks of an earlier check still on it).
    void init(const test_support::TestCert& leaf, bool verify = true) {
        // Releases the chain and parameters of an earlier init(), which X509_STORE_CTX_init would
        // otherwise overwrite and leak. On a new context there is nothing to release.
        X509_STORE_CTX_cleanup(ctx_);
        // The init call copies the store's callbacks into the context, so hooks that a former
        // check put on the store also belong to this context.
        if (X509_STORE_CTX_init(ctx_, store_, leaf.Get(), untrusted_) != 1 ||
            (verify && X509_verify_cert(ctx_) != 1)) {
            throw std::runtime_error("test chain does not verify");
        }
    }
    ~verified_store_ctx_t() {
        // The context points to the stack and the store without owning them, so it is freed first.
        // sk_X509_free releases the stack but not the certificates in it.
        X509_STORE_CTX_free(ctx_);
        sk_X509_free(untrusted_);
        X509_STORE_free(store_);
    }
    X509_STORE_CTX* get() const { return ctx_; }
    X509_STORE* store() const { return store_; }

private:
    X509_STORE* store_;
    X509_STORE_CTX* ctx_;
    STACK_OF(X509) * untrusted_;
};

int64_t checker_now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// "/checker-<n>-<name>": the CRL cache is the process's and keyed by URL, and a later server may
// get the port of an earlier one.
std::string checker_crl_path(const std::string& name) {
    // Counts on across all tests of the process, which keeps the paths distinct: the first call
    // gives "/checker-1-<name>", the next one "/checker-2-<name>".
    static int counter = 0;
    return "/checker-" + std::to_string(++counter) + "-" + name;
}

// The log line expected for one decided certificate, for example "[0] Certificate [<subject>]
// checked by OCSP. status: Good". Depth 0 is the leaf; a status taken from the cache has its first
// source in brackets, as in "cache(Ocsp)".
std::string checked_line(int depth, const test_support::TestCert& cert, const std::string& source,
                         const std::string& status) {
    return "[" + std::to_string(depth) + "] Certificate [" + cert.SubjectText() + "] checked by " + source +
           ". status: " + status + "\n";
}

bool log_has(const test_support::log_capture_t& capture, const std::string& text) {
    return capture.bodies().find(text) != std::string::npos;
}

// A CA, a leaf of it and a cache of the test's own.
class RevocationCheckerTest : public ::testing::Test {
protected:
    RevocationCheckerTest() : ca_("Kavor Checker CA"), cache_(std::make_shared<CCertificateStatusCache>()) {
        params_.statusCache = cache_;
    }

    // Empty lists give a leaf that names no CRL or OCSP location, so that the cache alone can
    // decide it.
    test_support::TestCert leaf_with(const std::vector<std::string>& crl_uris,
                                     const std::vector<std::string>& ocsp_uris = {}, long serial = 0) {
        test_support::CertSpec spec;
        spec.common_name = "checked leaf";
        spec.crl_uris = crl_uris;
        spec.ocsp_uris = ocsp_uris;
        spec.serial = serial;
        return ca_.Issue(test_support::TestKey::Ec(), spec);
    }

    // Files a status under the leaf's OCSP certificate id. Such an id holds digests of the
    // issuer's name and key beside the serial number, which is why the CA's certificate is needed
    // here too.
    void cache_status(const test_support::TestCert& cert, const SCertificateStatus& status) {
        cache_->Insert(netlib::ssl::ocsp::CreateOcspCertId(crypto::openssl::CX509(cert.NewReference()),
                                                           crypto::openssl::CX509(ca_.Cert().NewReference()),
                                                           EVP_sha1()),
                       status);
    }

    SCertificateStatus cached(const test_support::TestCert& cert) {
        return cache_->Lookup(crypto::openssl::CX509(cert.NewReference()),
                              crypto::openssl::CX509(ca_.Cert().NewReference()));
    }

    // Builds a new store and context on each call, so hooks from one check do not reach the next;
    // what carries over is the contents of the caches. Tests that look at the context afterwards
    // create their own instead.
    SCertificateStatus check(const test_support::TestCert& leaf) {
        verified_store_ctx_t ctx(ca_.Cert(), leaf);
        return CRevocationChecker(params_).Check(ctx.get());
    }

    test_support::TestCa ca_;
    std::shared_ptr<CCertificateStatusCache> cache_;
    SCertVerificationParams params_;
};

// Times are absolute, in seconds as checker_now() returns them; a next_update of 0 means that none
// is known.
SCertificateStatus status_of(netlib::ssl::ERevokeStatus value, netlib::ssl::ERevokeStatusSource source,
                             int64_t this_update, int64_t next_update = 0) {
    SCertificateStatus status(value);
    status.source = source;
    status.thisUpdate = this_update;
    status.nextUpdate = next_update;
    return status;
}

TEST_F(RevocationCheckerTest, ASelfIssuedChainOfOneIsGoodWithoutAnyLine) {
    const auto self = test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    // The certificate is its own trusted root, so the verified chain has a single element.
    verified_store_ctx_t ctx(self.cert, self.cert);
    // Both sources are switched on, so a Good status with an unknown source and an empty log shows
    // that neither of them decided it.
    params_.crl = true;
    params_.ocspDirect = true;
    test_support::log_capture_t capture;

    const SCertificateStatus status = CRevocationChecker(params_).Check(ctx.get());

    EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(status.source, netlib::ssl::kRevokeStatusSourceUnknown);
    EXPECT_EQ(capture.bodies(), "");
}

TEST_F(RevocationCheckerTest, CachedStatusesCountWithinTheirLifetimeAndLiveTime) {
    struct row_t {
        const char* name;
        int64_t this_update_age;  // seconds before now
        int64_t next_update_in;   // seconds after now; 0: none
        uint64_t live_time_hours;
        bool used;
        bool expired_warning;
    };
    // Without a live time an age of 60 seconds is accepted and a day is not. A next update one
    // second in the past rules out an entry that is only 600 seconds old. A live time of 1 hour is
    // 3600 seconds and the limit is exclusive: an age of 3600 is refused with the warning, an age
    // of 3000 is used. The day-old row gets no warning, since no live time is set there.
    const row_t rows[] = {
        {"fresh, no next update", 60, 0, 0, true, false},
        {"a day old", 86400, 0, 0, false, false},
        {"next update passed before the lifetime", 600, -1, 0, false, false},
        {"next update still ahead", 600, 3600, 0, true, false},
        {"exactly the live time old", 3600, 0, 1, false, true},
        {"younger than the live time", 3000, 0, 1, true, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        // cache_ lives for the whole test, so each row issues its own leaf and does not meet the
        // entry of an earlier row.
        const auto leaf = leaf_with({});
        const int64_t now = checker_now();
        // An offset of 0 is passed on as 0, for no next update, and not as the current time; an
        // offset of -1 becomes now - 1.
        cache_status(leaf, status_of(netlib::ssl::kRevokeStatusGood, netlib::ssl::kRevokeStatusSourceOcsp,
                                     now - row.this_update_age,
                                     row.next_update_in == 0 ? 0 : now + row.next_update_in));
        params_.crlLiveTime = row.live_time_hours;
        test_support::log_capture_t capture;

        const SCertificateStatus status = check(leaf);

        // Unused, the leaf has neither OCSP nor CRLs to decide it: a missing CRL below the top.
        EXPECT_EQ(status.status,
                  row.used ? netlib::ssl::kRevokeStatusGood : netlib::ssl::kRevokeStatusUnknown);
        // The text holds the configured value "1h", so it can match in the rows with a live time
        // of 1.
        EXPECT_EQ(log_has(capture, "CRL has expired (live time 1h by settings).\n"), row.expired_warning);
        if (row.used) {
            EXPECT_EQ(capture.bodies(), "") << "a Good leaf in the cache ends the check before any trace";
        }
    }
}

TEST_F(RevocationCheckerTest, ARevokedLeafInTheCacheIsReportedWithItsRecordAndTheCallerContextIsLeftAlone) {
    const auto leaf = leaf_with({});
    const int64_t now = checker_now();
    SCertificateStatus revoked = status_of(netlib::ssl::kRevokeStatusRevoked,
                                           netlib::ssl::kRevokeStatusSourceOcsp, now - 60, now + 3600);
    revoked.reason = "keyCompromise";
    cache_status(leaf, revoked);
    // Built here and not through check(), because the context itself is examined after the call.
    verified_store_ctx_t ctx(ca_.Cert(), leaf);
    test_support::log_capture_t capture;

    const SCertificateStatus status = CRevocationChecker(params_).Check(ctx.get());

    EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusRevoked);
    EXPECT_EQ(status.source, netlib::ssl::kRevokeStatusSourceOcsp);
    EXPECT_EQ(status.reason, "keyCompromise");
    EXPECT_EQ(status.thisUpdate, now - 60);
    EXPECT_EQ(status.nextUpdate, now + 3600);
    EXPECT_TRUE(log_has(capture, checked_line(0, leaf, "cache(Ocsp)", "Revoked"))) << capture.bodies();
    // Revocation is reported through the return value. The caller's context keeps the error and
    // depth of its own verification, so a verify callback can go on using it.
    EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), X509_V_OK);
    EXPECT_EQ(X509_STORE_CTX_get_error_depth(ctx.get()), 0);
}

TEST_F(RevocationCheckerTest, AGoodOcspAnswerDecidesTheLeafWithoutCrlsAndIsCached) {
    // The leaf carries the responder's URL, so the responder must exist first; the serial is
    // therefore fixed in advance and given to both. 'V' marks a valid certificate in OpenSSL's
    // index format.
    const long serial = 0x59a001;
    test_support::openssl_ocsp_responder_t responder(ca_, {{serial, 'V'}});
    const auto leaf = leaf_with({}, {responder.url()}, serial);
    // CRL checking stays off and the leaf names no CRL, so the OCSP answer alone decides.
    params_.ocspDirect = true;
    test_support::log_capture_t capture;

    const SCertificateStatus status = check(leaf);

    EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusGood);
    EXPECT_TRUE(log_has(capture, checked_line(0, leaf, "OCSP", "Good"))) << capture.bodies();
    // The checker stored the answer itself: this test puts nothing into the cache.
    EXPECT_EQ(cached(leaf).status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(cached(leaf).source, netlib::ssl::kRevokeStatusSourceOcsp);
}

TEST_F(RevocationCheckerTest, ALeafListedInItsCrlIsRevokedAndCachedFromTheCrl) {
    test_support::http_test_server_t server;
    const std::string path = checker_crl_path("revoked.crl");
    // The order matters: the leaf needs the server's URL, and the CRL below needs the leaf's
    // serial, so the CRL is published last.
    const auto leaf = leaf_with({server.url(path)});
    test_support::CrlSpec crl;
    crl.revoked_serials = {leaf.Serial()};
    server.serve(path, 200, ca_.IssueCrlDer(crl));
    params_.crl = true;
    test_support::log_capture_t capture;

    const SCertificateStatus status = check(leaf);

    EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusRevoked);
    EXPECT_EQ(status.source, netlib::ssl::kRevokeStatusSourceCrl);
    EXPECT_TRUE(log_has(capture, checked_line(0, leaf, "CRL", "Revoked"))) << capture.bodies();
    EXPECT_EQ(cached(leaf).status, netlib::ssl::kRevokeStatusRevoked);
    // The entry keeps the source that decided it, so a later hit can still be told apart from an
    // OCSP result.
    EXPECT_EQ(cached(leaf).source, netlib::ssl::kRevokeStatusSourceCrl);
}

TEST_F(RevocationCheckerTest, AMissingCrlFailsTheLeafUnlessTheModeIgnoresDownloadErrors) {
    struct row_t {
        uint32_t mode;
        bool accepted;
    };
    // Modes 2 and 3 accept the leaf, 0 and 1 do not: the bit with value 2 makes a failed download
    // pass, and the bit with value 1 changes nothing here.
    for (const row_t row : {row_t{0, false}, row_t{1, false}, row_t{2, true}, row_t{3, true}}) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        test_support::http_test_server_t server;  // answers 404
        const auto leaf = leaf_with({server.url(checker_crl_path("missing.crl"))});
        params_.crl = true;
        params_.mode = row.mode;
        test_support::log_capture_t capture;

        const SCertificateStatus status = check(leaf);

        EXPECT_EQ(status.status,
                  row.accepted ? netlib::ssl::kRevokeStatusGood : netlib::ssl::kRevokeStatusUnknown);
        EXPECT_EQ(log_has(capture, "Download CRL errors was ignored for cert: " + leaf.SubjectText() + "\n"),
                  row.accepted)
            << capture.bodies();
        // An accepted leaf is not cached as Good either: ignoring the error holds for this check
        // and does not spare a later one the download.
        EXPECT_EQ(cached(leaf).status, netlib::ssl::kRevokeStatusUnknown);
    }
}

TEST_F(RevocationCheckerTest, WithTheFullChainAnUndecidedTopCertificateIsAcceptedInEveryMode) {
    for (const uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        test_support::http_test_server_t server;
        const std::string path = checker_crl_path("good.crl");
        // A CRL without entries, signed by the CA: the leaf is not listed and so counts as Good.
        server.serve(path, 200, ca_.IssueCrlDer());
        const auto leaf = leaf_with({server.url(path)});
        params_.crl = true;
        // Brings the CA certificate into the check as well. No CRL is served for it here, so it
        // stays undecided while the leaf is decided by its own CRL.
        params_.fullChain = true;
        params_.mode = mode;
        test_support::log_capture_t capture;

        const SCertificateStatus status = check(leaf);

        EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusGood);
        EXPECT_TRUE(log_has(capture, checked_line(0, leaf, "CRL", "Good"))) << capture.bodies();
        // Mode 0 accepts the top certificate too, but without this line: there it passes by its
        // place in the chain and not because a download error was ignored.
        EXPECT_EQ(
            log_has(capture, "Download CRL errors was ignored for cert: " + ca_.Cert().SubjectText() + "\n"),
            mode == 2)
            << capture.bodies();
        EXPECT_EQ(cached(leaf).source, netlib::ssl::kRevokeStatusSourceCrl);
    }
}

TEST_F(RevocationCheckerTest, AContextWithoutVerifiedChainFailsTheCall) {
    const auto leaf = leaf_with({});
    // `verify` is false, so the context has been initialized but X509_verify_cert was not run on
    // it.
    verified_store_ctx_t ctx(ca_.Cert(), leaf, {}, false);

    // The cause comes first, followed by one "--tr:" line from each enclosing step, the outermost
    // last.
    EXPECT_EQ(test_support::what_of([&] { CRevocationChecker(params_).Check(ctx.get()); }),
              "Unable to create CRevocationChecker for X509_STORE_CTX without verified chain.\n"
              "--tr:Failed to prepare X509_STORE_CTX for check revocation.\n"
              "--tr:Failed to run CRevocationChecker.");
}

TEST_F(RevocationCheckerTest, TheStoreKeepsWorkingHooksForLaterChecksAndFailsContextsWithoutChecker) {
    test_support::http_test_server_t server;
    const std::string path = checker_crl_path("later.crl");
    // Both leaves name the same CRL, which lists only the second one's serial. One download can
    // therefore answer both checks, and the differing results come from the serials.
    const auto good = leaf_with({server.url(path)});
    const auto revoked = leaf_with({server.url(path)});
    test_support::CrlSpec crl;
    crl.revoked_serials = {revoked.Serial()};
    server.serve(path, 200, ca_.IssueCrlDer(crl));
    params_.crl = true;
    verified_store_ctx_t ctx(ca_.Cert(), good);
    EXPECT_EQ(CRevocationChecker(params_).Check(ctx.get()).status, netlib::ssl::kRevokeStatusGood);

    // A second handshake's context made from the store that carries the hooks now.
    ctx.init(revoked);
    // The checker of the first call was a temporary and no longer exists, so the hooks left on the
    // store must reach the one running now. A hook still tied to the first checker would use a
    // destroyed object.
    EXPECT_EQ(CRevocationChecker(params_).Check(ctx.get()).status, netlib::ssl::kRevokeStatusRevoked);

    // A verification of its own on that store, asking for CRLs: the hooks find no checker.
    test_support::log_capture_t capture;
    X509_STORE_CTX* other = X509_STORE_CTX_new();
    // No untrusted certificates are needed, since the root in the store issued this leaf directly.
    ASSERT_EQ(X509_STORE_CTX_init(other, ctx.store(), good.Get(), nullptr), 1);
    // Makes OpenSSL ask for the leaf's CRL and so call the lookup hook. Without the flag the chain
    // would verify and the hook would not be exercised.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(other), X509_V_FLAG_CRL_CHECK);
    EXPECT_NE(X509_verify_cert(other), 1);
    // A hook without a checker must end in a failed verification: the missing CRL is an error, not
    // a pass, even for a leaf that is not revoked.
    EXPECT_EQ(X509_STORE_CTX_get_error(other), X509_V_ERR_UNABLE_TO_GET_CRL);
    X509_STORE_CTX_free(other);
    EXPECT_TRUE(
        log_has(capture,
                "ERR |Failed to call LookupCrls\nnet      | >>  |No Extended data found in X509_STORE_CTX\n"))
        << capture.bodies();
}

}  // namespace
