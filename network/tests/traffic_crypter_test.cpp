// The key set traffic crypter and the socket's encryption switch on real loopback connections:
// the block format on the wire (checked against `openssl enc`), reads of any size through the
// chunked reader, blocking and non-blocking, the ForceAgentTLS ban, a block that does not decrypt,
// and the switch's refusals and its hand-on from a listening socket.
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/exc_base.h"
#include "network/socket_ip.h"
#include "network/tests/ip_socket_pair.h"
#include "network/tests/net_test_support.h"
#include "network/traffic_crypter_impl.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::ip_socket_pair_t;
using test_support::make_ip_socket_pair;
using test_support::what_of;

// A 32-byte key and a 16-byte IV are the sizes that AES-256-CBC takes. The same two strings feed
// the key sets and the openssl command line, so the ciphertexts can be compared byte for byte.
const std::string kCrypterKey = test_support::CountingBytes(32, 0x10);
const std::string kCrypterIv = test_support::CountingBytes(16, 0xa0);

// Every call makes a separate set with the same key and IV. A different id_first gives a set that
// a test can tell apart in messages.
boost::shared_ptr<crypto::CKeySet> crypter_key_set(unsigned id_first = 0) {
    return test_support::AesKeySet(kCrypterKey, kCrypterIv, crypto::kRoleSession, id_first);
}

// `count` bytes of a pattern that does not repeat every 16 bytes.
std::string pattern_bytes(size_t count, unsigned seed = 1) {
    std::string bytes(count, '\0');
    unsigned value = seed;
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step that relies on unsigned wrap-around. The byte is taken from
        // bit 16 up because the low bits of such a generator repeat after short periods. A lost,
        // repeated or swapped piece therefore changes the text.
        value = value * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(value >> 16);
    }
    return bytes;
}

// Meant for an end that has not been switched to encryption, where Recv returns the bytes just as
// they were on the wire.
std::string raw_recv(api::CSocketIP& socket, size_t count) {
    std::string bytes(count, '\0');
    socket.Recv(&bytes[0], count, 5);
    return bytes;
}

// What `openssl enc` makes of the bytes with the crypter's key and IV (no salt, no header).
std::string openssl_enc_of(const std::string& plain) {
    test_support::temp_folder_t folder("kavor crypter enc");
    const std::string path = folder.path() + "/plain";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // openssl opens the file.
    std::ofstream(path, std::ios::binary) << plain;
    const test_support::run_result_t run = test_support::RunProgram(
        "/usr/bin/openssl", {"enc", "-aes-256-cbc", "-K", test_support::LowerHex(kCrypterKey), "-iv",
                             test_support::LowerHex(kCrypterIv), "-in", path});
    // The check is non-fatal because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(run.exit_code, 0) << run.error;
    return run.output;
}

// A pair whose ends are both switched to key-set encryption.
ip_socket_pair_t key_set_pair() {
    ip_socket_pair_t pair = make_ip_socket_pair();
    // The switch puts nothing on the wire and waits for no answer, so the two ends can be switched
    // one after the other on one thread.
    pair.client->EnableKeySetEncryption(crypter_key_set());
    pair.server->EnableKeySetEncryption(crypter_key_set());
    return pair;
}

// ---- The block on the wire ---------------------------------------------------------------------

TEST(CTrafficCrypterImpl, EachWriteIsOneBlockOfLengthAndOpensslCiphertext) {
    // The padding always adds 1 to 16 bytes, so the ciphertext is (plain / 16 + 1) * 16 long: 15
    // bytes give 16, but 16 bytes already need a second AES block and give 32.
    const struct {
        size_t plain;
        uint32_t length;
    } cases[] = {{0, 16}, {15, 16}, {16, 32}, {100, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        ip_socket_pair_t pair = make_ip_socket_pair();
        // Only the sender is switched; the server end stays plain so that raw_recv sees the block
        // itself.
        pair.client->EnableKeySetEncryption(crypter_key_set());
        const std::string plain = pattern_bytes(c.plain);
        pair.client->Send(plain.data(), plain.size(), 5);
        const std::string wire = raw_recv(*pair.server, c.length + 4);
        // The length word counts the ciphertext only, not its own four bytes: 100 plain bytes give
        // the word 112 and 116 bytes on the wire.
        EXPECT_EQ(wire.substr(0, 4), test_support::LeWord(c.length));
        EXPECT_EQ(test_support::LowerHex(wire.substr(4)), test_support::LowerHex(openssl_enc_of(plain)));
        // Nothing more went out: the next bytes are those of the next write.
        pair.client->Send(plain.data(), plain.size(), 5);
        // The same plaintext gives the same bytes again, so every block starts from the key set's
        // IV and is not chained to the block before it.
        EXPECT_EQ(raw_recv(*pair.server, c.length + 4), wire);
        EXPECT_EQ(
            pair.client->EncryptBuffer(reinterpret_cast<const byte_t*>(plain.data()), plain.size())->size(),
            c.length + 4u);
    }
}

TEST(CTrafficCrypterImpl, APlaintextBeyondIntIsRefusedBeforeOpenSsl) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    pair.client->EnableKeySetEncryption(crypter_key_set());
    // There is just one byte behind the pointer, so the size must be refused before any data is
    // read. 2^31 is the first value that no longer fits an int.
    const byte_t byte = 0;
    // The letters are the compiler's type names for unsigned long and int. Only this beginning is
    // compared, so the test does not depend on text that may follow it.
    const std::string kCast = "Unable to cast value from [m] to [i]. Value: [2147483648]";
    EXPECT_EQ(what_of([&] { pair.client->EncryptBuffer(&byte, size_t{1} << 31); }).substr(0, kCast.size()),
              kCast);
    EXPECT_EQ(what_of([&] { pair.client->Send(&byte, size_t{1} << 31, 5); }).substr(0, kCast.size()), kCast);
}

TEST(CTrafficCrypterImpl, NonBlockingWriteIsNotImplemented) {
    test_support::raw_socket_dev_t dev(*make_ip_socket_pair().client);
    alglib::crypter::CTrafficCrypterImpl crypter(&dev, crypter_key_set());
    std::streamsize count = 0;
    // The message holds the method's full signature, so a change to its parameters or its
    // namespace changes this text as well.
    EXPECT_EQ(
        what_of([&] { crypter.NonBlockingWrite(reinterpret_cast<const byte_t*>("x"), 1, count); }),
        "Method virtual bool alglib::crypter::CTrafficCrypterImpl::NonBlockingWrite(const byte_t*, size_t, "
        "std::streamsize&) is not implemented.");
}

// ---- Reading -----------------------------------------------------------------------------------

TEST(CTrafficCrypterImpl, ABlockReadsBackWholeWhateverTheRequestSizes) {
    // The first chunk is the request rounded up to whole AES blocks of 16 bytes, so 1000 becomes
    // 1008. The chunks must add up to the ciphertext, not the plaintext: 1008 + 4096 + 4096 + 816
    // = 10016.
    const struct {
        size_t block;
        size_t request;
    } cases[] = {
        {100, 4},                // a first chunk of 16, then the last 96
        {10000, 10000},          // a first chunk of 10000, then the last 16
        {10000, 1000},           // 1008, 4096, 4096, then the last 816
        {10000, 3},     {0, 1},  // an empty block gives nothing; the next block's byte comes through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " by " + std::to_string(c.request));
        const ip_socket_pair_t pair = key_set_pair();
        const std::string plain = pattern_bytes(c.block, static_cast<unsigned>(c.request));
        pair.client->Send(plain.data(), plain.size(), 5);
        // A block of its own right behind the first: it comes out correctly only if the reader
        // used up exactly the first block, padding included.
        pair.client->Send("!", 1, 5);
        std::string received;
        while (received.size() < plain.size()) {
            // The last piece is cut to what is left; a full request would reach into the next
            // block. For 10000 by 3 the final piece is one byte.
            std::string piece(std::min(c.request, plain.size() - received.size()), '\0');
            pair.server->Recv(&piece[0], piece.size(), 5);
            received += piece;
        }
        // Comparing to a bool keeps a failure from printing thousands of binary bytes.
        EXPECT_EQ(received == plain, true);
        char next = 0;
        pair.server->Recv(&next, 1, 5);
        EXPECT_EQ(next, '!');
    }
}

TEST(CTrafficCrypterImpl, ANonBlockingReadKeepsAPartialHeaderForTheNextCall) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    // Only the server is switched. The client stays plain so that it can send an encrypted block
    // in pieces of the test's choosing.
    pair.server->EnableKeySetEncryption(crypter_key_set());
    pair.server->SetNonBlockingMode();
    const std::string plain = pattern_bytes(100);
    const auto block =
        pair.server->EncryptBuffer(reinterpret_cast<const byte_t*>(plain.data()), plain.size());
    const std::string wire(block->begin(), block->end());

    byte_t buffer[100] = {};
    // Starts at a value other than 0 to show that a read with nothing to give sets the count
    // itself.
    std::streamsize count = 7;
    EXPECT_FALSE(pair.server->ReadDecrypted(buffer, sizeof buffer, count));  // nothing there
    EXPECT_EQ(count, 0);
    std::streamsize sent = 0;
    // Two of the four bytes of the length word, so the reader cannot know the block's size yet.
    ASSERT_TRUE(pair.client->WriteRaw(reinterpret_cast<const byte_t*>(wire.data()), 2, sent));
    // Without this wait the read could run before the two bytes arrive and would only repeat the
    // empty case above.
    ASSERT_TRUE(pair.server->Read(5));
    EXPECT_FALSE(pair.server->ReadDecrypted(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0);
    // Continues at byte 2. Had the reader dropped the partial header, it would take its length
    // from the wrong four bytes here.
    pair.client->Send(wire.data() + 2, wire.size() - 2, 5);
    std::string received;
    // The rest may arrive in several parts, so each round adds whatever count reports, which may
    // be 0, and asks only for what is still missing.
    while (received.size() < plain.size()) {
        ASSERT_TRUE(pair.server->Read(5));
        pair.server->ReadDecrypted(buffer, plain.size() - received.size(), count);
        received.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    }
    EXPECT_EQ(received == plain, true);
}

TEST(CTrafficCrypterImpl, ABlockThatDoesNotDecryptFailsThatReadAndEveryLaterOne) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    pair.server->EnableKeySetEncryption(crypter_key_set());
    // One AES block whose padding does not check out under the key, then a sound block.
    const std::string garbage = test_support::LeWord(16) + std::string(16, '\x5a');
    // Must go out before the client is switched; afterwards Send would wrap these bytes in a valid
    // block. The length word itself is correct, so the failure comes from the decryption and not
    // from the header.
    pair.client->Send(garbage.data(), garbage.size(), 5);
    pair.client->EnableKeySetEncryption(crypter_key_set());
    pair.client->Send("sound", 5, 5);

    char buffer[16] = {};
    const std::string first = what_of([&] { pair.server->Recv(buffer, 5, 5); });
    EXPECT_NE(first.find("Failed to final AES Decrypt context."), std::string::npos) << first;
    EXPECT_EQ(std::string(buffer, 5), std::string(5, '\0'));  // nothing of the bad block
    // The sound block is there, but the stream is out of step: the same failure again.
    EXPECT_EQ(what_of([&] { pair.server->Recv(buffer, 5, 5); }), first);
    std::streamsize count = 0;
    // The non-blocking path reports the same failure as the blocking one, so both share the broken
    // state of the stream.
    EXPECT_EQ(what_of([&] { pair.server->ReadDecrypted(reinterpret_cast<byte_t*>(buffer), 5, count); }),
              first);
}

TEST(CTrafficCrypterImpl, ForceAgentTlsForbidsReadingAndEncrypting) {
    const ip_socket_pair_t pair = key_set_pair();
    // Sent before the option is turned on, so that an encrypted block is already waiting when
    // reading is forbidden.
    pair.client->Send("abc", 3, 5);
    const char* const kBanned =
        "Using KeySet encryption is prohibited. This might happen if ForceAgentTLS option is on.";
    {
        // The option holds only within this block. The refused Recv takes nothing from the stream,
        // which is why the waiting block can still be read whole afterwards.
        test_support::agent_options_scope_t options({{"ForceAgentTLS", "1"}});
        char buffer[3];
        EXPECT_EQ(what_of([&] { pair.server->Recv(buffer, 3, 5); }), kBanned);
        EXPECT_EQ(what_of([&] { pair.client->Send("x", 1, 5); }), kBanned);
        EXPECT_EQ(what_of([&] { pair.client->EncryptBuffer(reinterpret_cast<const byte_t*>("x"), 1); }),
                  kBanned);
    }
    // Read at every call: once the option is off again the block is read as it came.
    char buffer[3];
    pair.server->Recv(buffer, 3, 5);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

// ---- The switch --------------------------------------------------------------------------------

TEST(CSocketIPEncryption, KeySetSwitchRefusalsNameTheSets) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    const auto held = crypter_key_set(0);
    // Another id_first, so that the message shows which set is which: the refusal names the set in
    // use, and the trace line names the one offered.
    const auto offered = crypter_key_set(0x40);
    pair.client->EnableKeySetEncryption(held);
    EXPECT_TRUE(pair.client->IsEncrypted());
    EXPECT_EQ(what_of([&] { pair.client->EnableKeySetEncryption(offered); }),
              "Connection is already encrypted. Current connection keyset: '" + held->ToString() +
                  "'.\n--tr:CSocketIP: failed to enable encryption. Connection keyset: '" +
                  offered->ToString() + "'.");
    EXPECT_EQ(
        what_of([&] { pair.server->EnableKeySetEncryption(nullptr); }),
        "Cannot enable encryption: keyset is not specified.\n--tr:CSocketIP: failed to enable encryption. "
        "Connection keyset: '<null>'.");
    // A refused switch leaves the socket unencrypted, not half switched.
    EXPECT_FALSE(pair.server->IsEncrypted());
}

TEST(CSocketIPEncryption, AListeningSocketHandsItsKeySetToTheSocketsItAccepts) {
    api::CSocketIP listener(true);
    const int port = test_support::listen_on_free_port(listener);
    listener.EnableKeySetEncryption(crypter_key_set());

    api::CSocketIP client(true);
    // The system completes a loopback connection from the listen queue before Accept is called, so
    // one thread can play both sides.
    client.ConnectByIp(io::net::CNetworkEndpoint("127.0.0.1", port));
    const boost::shared_ptr<api::CSocketIP> accepted = listener.Accept();
    EXPECT_TRUE(accepted->IsEncrypted());
    // The client does not inherit anything and must be switched itself, before its first Send;
    // otherwise the accepted socket would take plain text for a length word.
    client.EnableKeySetEncryption(crypter_key_set());
    client.Send("hello", 5, 5);
    char buffer[5];
    accepted->Recv(buffer, 5, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

}  // namespace
