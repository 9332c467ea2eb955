#include "NetLib/netlib/http_downloader.h"

#include <cstddef>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "NetLib/netlib/http_client_factory.h"
#include "NetLib/netlib/http_error_info.h"
#include "network/net_section.h"

namespace netlib {

namespace {

const size_t kBodyChunkBytes = 64 * 1024;

}  // namespace

std::vector<unsigned char> ReadHttpBody(const web::http::http_response& response, size_t maxBodyBytes) {
    const auto too_big = [maxBodyBytes] {
        return CHttpDownloader::CDownloadException(format_message(
            "Downloaded data exceeds the limit of %1 bytes", static_cast<uint64_t>(maxBodyBytes)));
    };
    const auto announced = response.headers().content_length();
    if (announced > maxBodyBytes) {
        throw too_big();
    }
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> chunk(kBodyChunkBytes);
    auto stream = response.body().streambuf();
    for (;;) {
        const size_t read = stream.getn(chunk.data(), chunk.size()).get();
        if (read == 0) {
            break;
        }
        if (read > maxBodyBytes - bytes.size()) {
            throw too_big();
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
    }
    return bytes;
}

CHttpDownloader::CDownloadException::CDownloadException(int32_t httpCode, const std::string& message)
    : exc::exc_base_t(message), hasHttpCode_(true), httpCode_(httpCode) {}

CHttpDownloader::CDownloadException::CDownloadException(const std::string& message)
    : exc::exc_base_t(message) {}

int32_t CHttpDownloader::CDownloadException::GetHttpCode() const {
    if (!hasHttpCode_) {
        throw exc::runtime_exc_t("CDownloadException: trying to get HTTP code that is missing");
    }
    return httpCode_;
}

std::vector<unsigned char> CHttpDownloader::Download(const std::string& url, const int64_t& timeoutSec,
                                                     const boost::optional<plug_common::ProxyConfig>& proxy) {
    return Download(url, timeoutSec, proxy, kMaxBodyBytes);
}

std::vector<unsigned char> CHttpDownloader::Download(const std::string& url, const int64_t& timeoutSec,
                                                     const boost::optional<plug_common::ProxyConfig>& proxy,
                                                     size_t maxBodyBytes) {
    logging::log_section_t& log = io::net::net_section();
    try {
        if (!web::uri::validate(url)) {
            throw exc::runtime_exc_t("URL [{}] is invalid", url);
        }
        auto client = CreateHttpClient(web::uri(url), true, timeoutSec, boost::none, proxy);
        const web::http::http_response response = client.request(web::http::methods::GET).get();
        if (response.status_code() != web::http::status_codes::OK) {
            throw CDownloadException(
                response.status_code(),
                format_message("Server error %1: %2", response.status_code(), response.reason_phrase()));
        }
        return ReadHttpBody(response, maxBodyBytes);
    } catch (const web::http::http_exception& e) {
        const CHttpErrorInfo info(e);
        log.error_with_exception("Failed to download: %1", url, info.ToException());
        throw CDownloadException(info.ToString());
    } catch (const CDownloadException& e) {
        log.error_with_exception("Failed to download: %1", url, e);
        throw;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to download: %1", url, e);
    }
}

}  // namespace netlib
