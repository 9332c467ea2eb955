/*
 * Asks a certificate's OCSP responders for its status and returns a response that passed the
 * status and nonce tests, or an empty pointer. RequestOcsp builds one request and walks the URLs,
 * sending through SendRequestViaHttpClient, which uses the stored proxy and a fixed time-out.
 * SendRequest is a second transport: it splits the URL and lets QueryResponder run the exchange on
 * a non-blocking BIO with the stored time-out, without the proxy. The transports turn their
 * failures into empty pointers, so one dead responder does not stop the walk. Signature and
 * validity period are left to COcspResponseApplier.
 */
#include "NetLib/netlib/ssl/ocsp/ocsp_direct_requester.h"

#include <openssl/http.h>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/descriptor_poll.h"
#include "CommonLib/threads/errno_exc.h"
#include "NetLib/netlib/http_client_factory.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {
namespace ocsp {

namespace {

// Applies to the HTTP client only; the constructor's time-out reaches just the waits in
// QueryResponder.
const int64_t kHttpClientTimeoutSec = 30;

// Error callback for the posix wait calls in QueryResponder. It throws, so a poll error leaves
// through the catch block there, which frees the HTTP context.
void throw_poll_errno(int error) {
    throw posix::errno_exc_t("Failed to poll", error);
}

}  // namespace

std::shared_ptr<COcspResponse> COcspDirectRequester::RequestOcsp(const crypto::openssl::CX509& cert,
                                                                 const crypto::openssl::CX509& issuer) {
    logging::log_section_t& log = io::net::net_section();
    // Declared outside the try block so that both handlers can name the certificate; it is still
    // empty if GetSubjectName itself throws.
    std::string subject;
    try {
        subject = cert.GetSubjectName();
        const auto urls = cert.GetOcspUrls();
        if (urls.empty()) {
            log.message("No ocsp urls provided for %1", subject);
            return nullptr;
        }
        logging::trace_fail_t trace(log, "Request ocsp for " + subject);
        try {
            // Built once, before the loop: CreateOcspRequest takes the id over, and each URL gets
            // the same nonce, which the comparison below relies on.
            const auto request = CreateOcspRequest(CreateOcspCertId(cert, issuer, EVP_sha1()));
            for (const auto& url : urls) {
                log.message("Process ocsp url: %1", url);
                const auto response = SendRequestViaHttpClient(*request, url);
                if (!response) {
                    continue;
                }
                // Tested before the status because an error answer such as tryLater normally has
                // no response bytes. It is then logged as having no basic response, and the status
                // warning appears only for an unsuccessful answer that still carries one.
                const auto basic = response->GetBasicResponse();
                if (!basic) {
                    log.warning("No basic response provided.");
                    continue;
                }
                if (response->GetStatus() != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
                    log.warning("Bad ocsp response status %1.", response->GetStatus());
                    continue;
                }
                // 0: both carry a nonce and they differ. A response without nonce passes.
                if (OCSP_check_nonce(request->Get(), basic->Get()) == 0) {
                    // Unlike the `continue` cases above, this throw leaves the loop: with three
                    // URLs and a mismatch at the first, the other two are not asked.
                    throw crypto::openssl::CSslExc(
                        "OCSP nonce in the response is different from nonce in request!");
                }
                trace.close();
                return response;
            }
            trace.ok_with("No ocsp url was suitable.");
            return nullptr;
        } catch (const std::exception& e) {
            log.error_with_exception("Failed to get ocsp direct response for certificate: %1", subject, e);
            return nullptr;
        }
    } catch (const std::exception& e) {
        log.error_with_exception("Failed to get ocsp direct response for certificate: %1", subject, e);
        return nullptr;
    }
}

std::shared_ptr<COcspResponse> COcspDirectRequester::SendRequestViaHttpClient(const COcspRequest& request,
                                                                              const std::string& url) {
    logging::log_section_t& log = io::net::net_section();
    try {
        const web::uri uri(url);
        auto client = CreateHttpClient(uri, true, kHttpClientTimeoutSec, boost::none, proxy_);
        // Lives outside the inner try block so that parsing happens after it: a malformed answer
        // is then reported as a parse failure, without the "Failed to send ocsp request." trace.
        std::vector<unsigned char> body;
        try {
            web::http::http_request post(web::http::methods::POST);
            post.headers().set_content_type("application/ocsp-request");
            post.set_body(request.ToDer());
            // Blocks until the response arrives; a failure inside the client's task is rethrown
            // here by get().
            const web::http::http_response response = client.request(post).get();
            // 200 and 299 pass, 199 and 300 do not. A redirect that the client hands back, such as
            // 302, therefore counts as a failure of this URL.
            if (response.status_code() < 200 || response.status_code() > 299) {
                throw exc::runtime_exc_t("Server error %1: %2", response.status_code(),
                                         response.reason_phrase());
            }
            // The size limit is the downloader's, so a responder cannot make this call collect an
            // unlimited body.
            body = ReadHttpBody(response, CHttpDownloader::kMaxBodyBytes);
        } catch (const std::exception& e) {
            log.warning("Failed to send ocsp request.");
            exc::rethrow_with_trace("Failed to send ocsp request.", e);
        }
        return ParseOcspResponse(body.data(), body.size());
    } catch (const std::exception& e) {
        log.warning_with_exception("Failed to send ocsp request via cpp rest to URL: %1", url, e);
        return nullptr;
    }
}

std::shared_ptr<COcspResponse> COcspDirectRequester::SendRequest(const COcspRequest& request,
                                                                 const std::string& url) {
    logging::log_section_t& log = io::net::net_section();
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    // The three strings are allocated by OSSL_HTTP_parse_url and have no owner object, so each way
    // out must call this. Resetting the pointers makes a second call harmless, since OPENSSL_free
    // accepts null.
    const auto release = [&] {
        OPENSSL_free(host);
        OPENSSL_free(port);
        OPENSSL_free(path);
        host = port = path = nullptr;
    };
    try {
        int https = 0;
        if (OSSL_HTTP_parse_url(url.c_str(), &https, nullptr, &host, &port, nullptr, &path, nullptr,
                                nullptr) != 1) {
            throw crypto::openssl::CSslExc("Failed to parse OCSP url [%1].", url);
        }
        if (https != 0) {
            log.warning("Ignoring OCSP url [%1]: SSL is not supported", url);
            release();
            return nullptr;
        }
        if (port == nullptr || *port == '\0') {
            log.warning("Ignoring OCSP url [%1]: port does not probided", url);
            release();
            return nullptr;
        }
        logging::trace_t trace(logging::general_section(),
                               "Checking certificate by direct request to OCSP url: [" + url + "]");
        // Only creates the BIO; the connection is opened by BIO_do_connect in QueryResponder. The
        // BIO stays owned here, and QueryResponder merely borrows it.
        std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_connect(host), &BIO_free_all);
        if (!bio) {
            throw crypto::openssl::CSslExc("Failed to connect to host.");
        }
        BIO_set_conn_port(bio.get(), port);
        auto response = QueryResponder(bio.get(), path, host, request.Get(), timeout_);
        trace.ok();
        release();
        return response;
    } catch (const std::exception& e) {
        release();
        log.warning_with_exception("Failed to send ocsp request to URL: %1", url, e);
        return nullptr;
    }
}

// Drives the exchange as a loop of non-blocking attempts and waits. `bio` and `request` stay with
// the caller, while the HTTP context is freed here on success and on failure.
std::shared_ptr<COcspResponse> COcspDirectRequester::QueryResponder(BIO* bio, const std::string& path,
                                                                    const std::string& host,
                                                                    OCSP_REQUEST* request,
                                                                    int32_t timeoutSec) {
    OSSL_HTTP_REQ_CTX* ctx = nullptr;
    try {
        // Must come before the connect: otherwise BIO_do_connect would block for as long as the
        // system allows and the time-out would have no effect.
        BIO_set_nbio(bio, 1);
        const long connected = BIO_do_connect(bio);
        // A result of 0 or less with the retry flag set means that the connect is still in
        // progress, which is not an error.
        if (connected <= 0 && !BIO_should_retry(bio)) {
            throw crypto::openssl::CSslExc("Failed to connect to host.");
        }
        int fd = -1;
        if (BIO_get_fd(bio, &fd) <= 0 || fd <= 0) {
            throw crypto::openssl::CSslExc("Failed to get fd from BIO.");
        }
        // Widened before multiplying, as a 32-bit product would overflow above 2147483 seconds.
        // Each wait gets the full budget: with 30, every single wait may take 30000 ms, so the
        // whole exchange can last longer.
        const int64_t budget_ms = static_cast<int64_t>(timeoutSec) * 1000;
        pollfd entry{};
        // A socket becomes writable when its pending connect finishes. The wait is skipped if the
        // connect completed at once.
        if (connected <= 0 && !posix::wait_fd_writable(throw_poll_errno, fd, budget_ms, entry)) {
            throw exc::runtime_exc_t("Timeout on connect");
        }
        // The null request leaves the body out for now, so the Host header and the DER body are
        // added by the two calls below. The -1 selects OpenSSL's default line length limit.
        ctx = OCSP_sendreq_new(bio, path.c_str(), nullptr, -1);
        if (ctx == nullptr) {
            throw crypto::openssl::CSslExc("Failed to start querying OCSP responder.");
        }
        if (OSSL_HTTP_REQ_CTX_add1_header(ctx, "Host", host.c_str()) != 1) {
            throw crypto::openssl::CSslExc("Failed to set host.");
        }
        if (OSSL_HTTP_REQ_CTX_set1_req(ctx, "application/ocsp-request", ASN1_ITEM_rptr(OCSP_REQUEST),
                                       reinterpret_cast<const ASN1_VALUE*>(request)) != 1) {
            throw crypto::openssl::CSslExc("Failed to set request.");
        }
        for (;;) {
            ASN1_VALUE* answer = nullptr;
            // The context remembers how far sending and receiving got, so calling it again after a
            // wait resumes the exchange. On success `answer` passes to the COcspResponse.
            if (OSSL_HTTP_REQ_CTX_nbio_d2i(ctx, &answer, ASN1_ITEM_rptr(OCSP_RESPONSE)) == 1) {
                auto response = std::make_shared<COcspResponse>(reinterpret_cast<OCSP_RESPONSE*>(answer));
                OSSL_HTTP_REQ_CTX_free(ctx);
                return response;
            }
            bool ready = false;
            if (BIO_should_read(bio)) {
                ready = posix::wait_fd_readable(throw_poll_errno, fd, budget_ms, entry);
            } else if (BIO_should_write(bio)) {
                ready = posix::wait_fd_writable(throw_poll_errno, fd, budget_ms, entry);
            } else {
                // The attempt did not finish and the BIO asks for neither reading nor writing, so
                // waiting could not help. Hard errors of the exchange end here as well.
                throw exc::runtime_exc_t("Unexpected retry condition");
            }
            if (!ready) {
                throw exc::runtime_exc_t("Timeout on request");
            }
        }
    } catch (const std::exception& e) {
        // `ctx` is still null if the failure came before OCSP_sendreq_new, and the free function
        // accepts that.
        OSSL_HTTP_REQ_CTX_free(ctx);
        exc::rethrow_with_trace("Failed to query OCSP responder at '%1'", host, e);
    }
}

// `id` is released as in CreateOcspRequest, so it must not be used to build a second request.
std::shared_ptr<COcspRequest> COcspDirectRequester::CreateRequest(
    const boost::shared_ptr<crypto::openssl::CCertId>& id) {
    return CreateOcspRequest(id);
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
