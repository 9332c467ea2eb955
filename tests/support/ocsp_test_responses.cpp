/*
 * Builds signed OCSP answers in memory and runs `openssl ocsp` as a child process for tests that
 * need a live responder. For a built answer, each certificate id and its times go into one basic
 * response, which is signed last, wrapped and encoded to DER. For the live responder, the CA files
 * and a text index are written to a temporary folder, the child is started on them, and its first
 * output line yields the port. The OpenSSL calls report failure through one throwing helper that
 * adds the library's error text, while process failures throw with their own text.
 */
#include "tests/support/ocsp_test_responses.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "tests/support/file_text.h"

// Handed to the child below, so it runs with this process's environment.
extern char** environ;

namespace test_support {

namespace {

// ERR_get_error removes the oldest queued error, so the text names the first recorded cause, and a
// later failure doesn't report that entry again.
[[noreturn]] void fail_ocsp(const std::string& what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    throw std::runtime_error(what + ": " + text);
}

// Zero and below both count as failure, which covers calls that return 1 or 0 as well as the i2d
// encoders, whose result is a length or a negative number.
void check_ocsp(int result, const char* what) {
    if (result <= 0) {
        fail_ocsp(what);
    }
}

using asn1_time_ptr = std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)>;

// With a null first argument X509_gmtime_adj allocates a new time, owned here by the returned
// pointer. Negative offsets give times in the past.
asn1_time_ptr time_from_now(std::chrono::seconds offset) {
    asn1_time_ptr time(X509_gmtime_adj(nullptr, static_cast<long>(offset.count())), &ASN1_TIME_free);
    if (!time) {
        fail_ocsp("X509_gmtime_adj");
    }
    return time;
}

// "YYMMDDHHMMSSZ" a year from now, as the index wants expiry times.
std::string index_time_in_a_year() {
    const time_t later = std::time(nullptr) + 365 * 24 * 3600;
    std::tm parts{};
    gmtime_r(&later, &parts);
    // The text is 13 characters and a terminator, so 16 bytes hold it.
    char text[16];
    std::strftime(text, sizeof(text), "%y%m%d%H%M%SZ", &parts);
    return text;
}

// DER of one element: tag, length (short or long form), content.
std::vector<unsigned char> der_element(unsigned char tag, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out{tag};
    // Below 128 the length is its own single byte. Otherwise 0x82 announces two length bytes, high
    // byte first: 300 bytes of content give 82 01 2C. Content must stay under 65536 bytes to fit.
    if (content.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(content.size() >> 8));
        out.push_back(static_cast<unsigned char>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

template <typename T, typename Encode>
void append_der(std::vector<unsigned char>& out, const T* value, Encode encode, const char* what) {
    // A null pointer makes the encoder allocate the buffer itself, which is why it is released
    // with OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int length = encode(value, &der);
    check_ocsp(length, what);
    out.insert(out.end(), der, der + length);
    OPENSSL_free(der);
}

// The DER bytes of `response`.
std::vector<unsigned char> response_der(const OCSP_RESPONSE* response) {
    std::vector<unsigned char> bytes;
    append_der(bytes, response, i2d_OCSP_RESPONSE, "i2d_OCSP_RESPONSE");
    return bytes;
}

// `id` with its hash algorithm replaced by `nid` (hashes and serial kept): a certificate id as
// a responder may send it, whatever the algorithm names.
OCSP_CERTID* id_naming(const OCSP_CERTID* id, int nid) {
    ASN1_OCTET_STRING* name_hash = nullptr;
    ASN1_OBJECT* algorithm = nullptr;
    ASN1_OCTET_STRING* key_hash = nullptr;
    ASN1_INTEGER* serial = nullptr;
    // The four pointers still belong to `id`, so they are only read here and never freed.
    check_ocsp(OCSP_id_get0_info(&name_hash, &algorithm, &key_hash, &serial, const_cast<OCSP_CERTID*>(id)),
               "OCSP_id_get0_info");
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> named(X509_ALGOR_new(), &X509_ALGOR_free);
    if (!named || X509_ALGOR_set0(named.get(), OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) != 1) {
        fail_ocsp("X509_ALGOR_set0");
    }
    // The id is rebuilt from its encoding. The order is fixed by the CertID structure: algorithm,
    // issuer name hash, issuer key hash, serial, all inside one SEQUENCE (tag 0x30).
    std::vector<unsigned char> content;
    append_der(content, named.get(), i2d_X509_ALGOR, "i2d_X509_ALGOR");
    append_der(content, name_hash, i2d_ASN1_OCTET_STRING, "i2d_ASN1_OCTET_STRING");
    append_der(content, key_hash, i2d_ASN1_OCTET_STRING, "i2d_ASN1_OCTET_STRING");
    append_der(content, serial, i2d_ASN1_INTEGER, "i2d_ASN1_INTEGER");
    const std::vector<unsigned char> der = der_element(0x30, content);
    // d2i moves the pointer it is given past the parsed bytes, so it gets a copy. The caller owns
    // the result.
    const unsigned char* cursor = der.data();
    OCSP_CERTID* renamed = d2i_OCSP_CERTID(nullptr, &cursor, static_cast<long>(der.size()));
    if (renamed == nullptr) {
        fail_ocsp("d2i_OCSP_CERTID");
    }
    return renamed;
}

}  // namespace

std::vector<unsigned char> MakeOcspResponseDer(const TestCa& ca, const OcspAnswerSpec& spec) {
    // An unsuccessful status carries no body, so `singles` and `nonce` are ignored and nothing is
    // signed.
    if (spec.response_status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(
            OCSP_response_create(spec.response_status, nullptr), &OCSP_RESPONSE_free);
        if (!response) {
            fail_ocsp("OCSP_response_create");
        }
        return response_der(response.get());
    }
    std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(OCSP_BASICRESP_new(),
                                                                          &OCSP_BASICRESP_free);
    if (!basic) {
        fail_ocsp("OCSP_BASICRESP_new");
    }
    for (const auto& single : spec.singles) {
        std::unique_ptr<OCSP_CERTID, decltype(&OCSP_CERTID_free)> id(
            OCSP_cert_to_id(single.digest, single.cert->Get(), ca.Cert().Get()), &OCSP_CERTID_free);
        if (!id) {
            fail_ocsp("OCSP_cert_to_id");
        }
        if (single.hash_nid != NID_undef) {
            // The argument is evaluated before reset() frees the old id, so id_naming still reads
            // a live object.
            id.reset(id_naming(id.get(), single.hash_nid));
        }
        const auto this_update = time_from_now(single.this_update);
        const auto next_update = time_from_now(single.next_update);
        // Revocation lies an hour before thisUpdate: with the default of one minute ago, 61
        // minutes ago. It is passed on for a revoked status only.
        const auto revoked_at = time_from_now(single.this_update - std::chrono::hours(1));
        if (OCSP_basic_add1_status(basic.get(), id.get(), single.status, single.reason,
                                   single.status == V_OCSP_CERTSTATUS_REVOKED ? revoked_at.get() : nullptr,
                                   this_update.get(),
                                   single.has_next_update ? next_update.get() : nullptr) == nullptr) {
            fail_ocsp("OCSP_basic_add1_status");
        }
    }
    // The nonce is part of the signed data, so it has to be added before signing.
    if (!spec.nonce.empty()) {
        check_ocsp(OCSP_basic_add1_nonce(basic.get(), const_cast<unsigned char*>(spec.nonce.data()),
                                         static_cast<int>(spec.nonce.size())),
                   "OCSP_basic_add1_nonce");
    }
    // Flags of 0 leave the signer's certificate in the response.
    check_ocsp(OCSP_basic_sign(basic.get(), ca.Cert().Get(), ca.Key().Get(), EVP_sha256(), nullptr, 0),
               "OCSP_basic_sign");
    std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(
        OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()), &OCSP_RESPONSE_free);
    if (!response) {
        fail_ocsp("OCSP_response_create");
    }
    return response_der(response.get());
}

openssl_ocsp_responder_t::openssl_ocsp_responder_t(const TestCa& ca,
                                                   const std::vector<OcspIndexEntry>& entries,
                                                   int next_update_minutes)
    : folder_("kavor ocsp responder") {
    const std::string ca_path = folder_.path() + "/ca.pem";
    const std::string key_path = folder_.path() + "/ca.key";
    const std::string index_path = folder_.path() + "/index.txt";
    ca.Cert().WritePem(ca_path);
    ca.Key().WritePrivatePem(key_path);
    std::string index;
    const std::string expiry = index_time_in_a_year();
    for (const auto& entry : entries) {
        char serial[32];
        // Serials are written as an even number of hex digits: 0x7a01 gives "7A01", while 0x123
        // gives "123" and is padded to "0123".
        std::snprintf(serial, sizeof(serial), "%02lX", entry.serial);
        std::string text = serial;
        if (text.size() % 2 != 0) {
            text = "0" + text;
        }
        // Six tab-separated columns: state, expiry, revocation time, serial, file name, subject. A
        // valid entry leaves the third empty but keeps its tab, so the later columns stay in
        // place.
        index += std::string(1, entry.state) + "\t" + expiry + "\t" +
                 (entry.state == 'R' ? "200101000000Z" : "") + "\t" + text + "\tunknown\t/CN=test\n";
    }
    write_file(index_path, index);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output survives exec, while both original pipe ends are
    // close-on-exec and vanish in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {"openssl", "ocsp",     "-index",     index_path, "-port",
                                          "0",       "-rsigner", ca_path,      "-rkey",    key_path,
                                          "-CA",     ca_path,    "-ignore_err"};
    if (next_update_minutes > 0) {
        arguments.push_back("-nmin");
        arguments.push_back(std::to_string(next_update_minutes));
    }
    // These pointers refer into `arguments`, which must therefore be complete by now and outlive
    // the spawn call.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // With the parent's write end closed, a child that exits early makes read() return 0 instead
    // of blocking forever.
    output_ = pipe_fds[0];
    // posix_spawnp returns the error number rather than setting errno. The destructor doesn't run
    // when a constructor throws, so each failure path releases the descriptor itself.
    if (spawned != 0) {
        ::close(output_);
        throw std::runtime_error(std::string("posix_spawnp openssl: ") + std::strerror(spawned));
    }
    // "ACCEPT [::]:<port> PID=<pid>" once it listens.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
        const ssize_t n = ::read(output_, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        line += c;
    }
    // In "ACCEPT [::]:40123 PID=77" the match is at index 10, so the number starts at 12 and atoi
    // stops at the space, giving 40123. End of output before such a line counts as a failed start.
    const size_t colon = line.find("]:");
    if (line.rfind("ACCEPT ", 0) != 0 || colon == std::string::npos) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(output_);
        throw std::runtime_error("openssl ocsp did not start: " + line);
    }
    port_ = std::atoi(line.c_str() + colon + 2);
}

// The child is not reaped until waitpid succeeds, so its process id can't have been reused when
// the signal is sent. An interrupted wait is repeated so that no zombie remains.
openssl_ocsp_responder_t::~openssl_ocsp_responder_t() {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(output_);
}

// `path` is appended as it is, so it brings its own leading slash.
std::string openssl_ocsp_responder_t::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace test_support
