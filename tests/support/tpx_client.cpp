#include "tests/support/tpx_client.h"

#include <openssl/x509.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/invoke_output_args_builder.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_trottling_ctx.h"
#include "rpc/client_connection.h"
#include "rpc/target_endpoint.h"
#include "tests/support/tls_session_keeper.h"

namespace test_support {

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Accepts the server only when its own certificate has the pinned SHA-1 fingerprint; no chain,
// name or validity matters, as the service's pair is self-signed.
class pinned_server_t : public crypto::openssl::SICertVerifyer {
public:
    explicit pinned_server_t(std::string fingerprint) : pin_(upper(std::move(fingerprint))) {}
    void Verify(X509_STORE_CTX* context) override {
        X509* certificate = X509_STORE_CTX_get0_cert(context);
        if (certificate == nullptr) {
            throw exc::runtime_exc_t("The server sent no certificate.");
        }
        const std::string fingerprint =
            crypto::openssl::CX509::CreateFromX509(certificate)->GetSha1Thumbprint();
        if (fingerprint != pin_) {
            throw exc::runtime_exc_t("The server's certificate fingerprint %1 is not the pinned %2.",
                                     fingerprint, pin_);
        }
    }

private:
    const std::string pin_;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw exc::runtime_exc_t("Can't read file '%1'.", path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

tpx_client_t::tpx_client_t(const tpx_client_options_t& options) {
    const std::string certificate_pem = file_bytes(options.certificate_path);
    const auto certificate = crypto::openssl::CX509::CreateFromPem(certificate_pem);
    if (!certificate) {
        throw exc::runtime_exc_t("No certificate in '%1'.", options.certificate_path);
    }
    const auto target = kavorrpc::STargetEndpoint::Parse(options.host + ":" + std::to_string(options.port));
    const boost::shared_ptr<io::io_dev_t> connection = kavorrpc::ConnectToEndpoint(
        boost::make_shared<boost::asio::io_context>(), target, boost::make_shared<io::CNetworkTrottlingCtx>(),
        nullptr, io::CreateDisabledReconnectCtx(), 0);
    connection->write("CERT", 4);
    io::binary_stream_tt raw(connection);
    int32_t acknowledge = 0;
    if (io::read_until_complete(raw, &acknowledge, sizeof acknowledge) != sizeof acknowledge ||
        acknowledge != -1) {
        throw exc::runtime_exc_t("The server did not acknowledge the \"CERT\" tag.");
    }
    io::write_utf16_string(raw, certificate->GetSha1Thumbprint());

    context_ = crypto::openssl::MakeSslContext();
    context_->UseCertificateFile(options.certificate_path, SSL_FILETYPE_PEM);
    context_->UsePrivateKeyFile(options.key_path, SSL_FILETYPE_PEM);
    context_->SetVerifier(boost::make_shared<pinned_server_t>(options.server_fingerprint));
    if (options.session != nullptr) {
        options.session->attach(context_->Get());
    }
    tls_ = context_->Connect(connection, false, false);
    stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(tls_);
}

tpx_client_t::~tpx_client_t() = default;

tpx_answer_t tpx_client_t::do_rpc(const std::string& method, const std::wstring& rpc_args) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("rpcMethod", method);
    args->SetWString("rpcArgs", rpc_args);
    const auto features = mtl::CMtlFeatureSet::CreateDefault();
    mtl::CMTLCommand("Transport", "DoRpc", args).Write(*features, *stream_);
    const auto result = mtl::CMTLCommandResult::Create(*features, *stream_);
    tpx_answer_t answer;
    answer.failed = result->IsFailed();
    if (answer.failed) {
        answer.exception = result->GetException();
    } else {
        answer.rpc_result = result->GetArgs()->GetString("rpcResult");
    }
    return answer;
}

void tpx_client_t::finish_session() {
    const auto features = mtl::CMtlFeatureSet::CreateDefault();
    mtl::CMTLCommand("!", "FinishSession", mtl::CMTLCommandArgs::Create()).Write(*features, *stream_);
    mtl::CMTLCommandResult::Create(*features, *stream_);
}

std::wstring make_rpc_args(const std::vector<std::string>& items, const std::string& secured_value_key) {
    wrap::CInvokeInputArgsBuilder builder;
    for (const std::string& item : items) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw exc::runtime_exc_t("Argument '%1' is not name=value.", item);
        }
        const std::string name = item.substr(0, equals);
        std::string value = item.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
            std::vector<std::string> parts;
            const std::string inner = value.substr(1, value.size() - 2);
            size_t begin = 0;
            while (!inner.empty()) {
                const size_t comma = inner.find(',', begin);
                parts.push_back(
                    inner.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
                if (comma == std::string::npos) {
                    break;
                }
                begin = comma + 1;
            }
            builder.SetMultibyteArray(name, parts);
            continue;
        }
        if (!value.empty() && value.front() == '@') {
            value = file_bytes(value.substr(1));
        }
        if (name == "keyBytes") {
            builder.SetValue(name,
                             cryptlib::CXorCipher(secured_value_key).Encrypt(util::utf8_to_wide(value)));
        } else {
            builder.SetMultibyte(name, value);
        }
    }
    return builder.ToXml();
}

bool rpc_result_reports_failure(const std::string& rpc_result) {
    try {
        const std::map<std::wstring, std::wstring> values =
            wrap::CInvokeOutputArgsBuilder(util::utf8_to_wide(rpc_result)).ToMap();
        const auto succeeded = values.find(L"succeeded");
        return succeeded != values.end() && succeeded->second != L"true";
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace test_support
