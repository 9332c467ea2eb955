// What one served "DoRpc" of a 64 MiB argument frame costs the command server, from the frame's
// first byte to its answer, for each kind of "rpcArgs" a peer can send: the rise of the heap's
// live bytes (every operator new of the process, the client's included; the frames are made
// before) over where it stood, beside the frame's own size:
// - BM_FrameCost/kind:0: well-formed, <InputArguments><dataset value="AAAA..."/></InputArguments>
//   (served);
// - BM_FrameCost/kind:1: the same value of bare "&" (served);
// - BM_FrameCost/kind:2: 64 MiB of "A", not XML (refused by the parser);
// - BM_FrameCost/kind:3: the well-formed value with one byte 0xFF in its middle (refused);
// - BM_Recv_SameBytes: the floor, the well-formed frame taken by a session whose frame budget
//   refuses it at its length word (read past in pieces, nothing parsed).
// Counters: frame_MiB, peak_growth_MiB and growth_per_frame (peak growth / frame size). One
// iteration each, each on a new TLS session on loopback with certificates made at start.
//
//   build/release/bench/kavor_bench_frame_cost
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <boost/make_shared.hpp>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "mtl/mtl_command_args.h"
#include "mtl/transport_command_set.h"
#include "mtl/utility/frame_budget.h"
#include "network/tests/net_test_support.h"
#include "service/certs/cert_storage.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/command_server/mtl_ssl_server.h"
#include "service/command_server/tests/command_server_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

// The heap's live bytes through operator new and delete, and their highest value since reset.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void note_new(void* block) {
    if (block == nullptr) {
        return;
    }
    const int64_t live = g_live.fetch_add(static_cast<int64_t>(::malloc_usable_size(block))) +
                         static_cast<int64_t>(::malloc_usable_size(block));
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void note_delete(void* block) {
    if (block != nullptr) {
        g_live.fetch_sub(static_cast<int64_t>(::malloc_usable_size(block)));
    }
}

void* counted_new(size_t size) {
    void* const block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_new(block);
    return block;
}

void* counted_aligned_new(size_t size, std::align_val_t align) {
    const size_t alignment = static_cast<size_t>(align);
    void* const block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_new(block);
    return block;
}

void counted_delete(void* block) {
    note_delete(block);
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return counted_new(size);
}
void* operator new[](size_t size) {
    return counted_new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t align) {
    return counted_aligned_new(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
    return counted_aligned_new(size, align);
}
void operator delete(void* block) noexcept {
    counted_delete(block);
}
void operator delete[](void* block) noexcept {
    counted_delete(block);
}
void operator delete(void* block, size_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, size_t) noexcept {
    counted_delete(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    counted_delete(block);
}

namespace {

using test_support::bytes_t;
using test_support::concat;
using test_support::guid_bytes;
using test_support::TestIdentity;
using test_support::u32_bytes;

constexpr size_t kFrame = 64u << 20;

// The server's certificate store with its pair and the client's certificate, and the server.
struct server_t {
    TestIdentity server = TestIdentity::SelfSigned(test_support::CertSpec());
    TestIdentity client = TestIdentity::SelfSigned(test_support::CertSpec());
    test_support::temp_folder_t folder{"kavor frame cost bench"};
    boost::shared_ptr<CCertStorage> store;
    uint16_t port = 0;
    mtl::krpc_server_pair_t pair;

    server_t() {
        test_support::write_pem_pair(server, folder.path());
        test_support::make_directory(folder.path() + "/client");
        client.cert.WritePem(folder.path() + "/client/cert_client.pem");
        store = boost::make_shared<CCertStorage>(folder.path());
        const mtl::command_sets_t sets = {
            boost::make_shared<mtl::CMtlCommandSet>(boost::make_shared<mtl::CServiceMtlInvokeDispatcher>())};
        port = static_cast<uint16_t>(test_support::closed_port());
        mtl::CreateKRpcServer(
            pair, sets, sets, store, boost::make_shared<CStorageFingerprintVerifier>(store), port, port,
            kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr,
            kavorrpc::server::CreateConnectionForwarderMap(), boost::make_shared<CDummyPairingManager>());
    }

    // A plain MTL connection's set-up, the "CERT" tag and the TLS session; null on a failure.
    std::unique_ptr<test_support::mtl_client_t> open_session() {
        try {
            test_support::peer_conn_t peer(test_support::connect_loopback(port));
            const bytes_t ack{0xFF, 0xFF, 0xFF, 0xFF};
            const bytes_t zero{0, 0, 0, 0};
            peer.write(concat({guid_bytes(kavorrpc::MtlSessionType()), guid_bytes(guid::guid_t::Create()),
                               u32_bytes(0), u32_bytes(12345), test_support::reco_frame(false)}));
            for (const bytes_t& expected : {ack, zero, ack}) {
                if (peer.read(4) != expected) {
                    return nullptr;
                }
            }
            peer.write(bytes_t{0x43, 0x45, 0x52, 0x54});
            if (peer.read(4) != ack) {
                return nullptr;
            }
            return std::make_unique<test_support::mtl_client_t>(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer.release()), &client,
                test_support::sha1_fingerprint(client.cert));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

server_t& server() {
    static server_t made;
    return made;
}

// The frames of a "DoRpc" of "GetVersion" whose argument frame holds about kFrame bytes, its
// "rpcArgs" made by `rpc_args(pad)`.
std::string rpc_frames(const std::function<std::string(size_t pad)>& rpc_args) {
    const auto document = [&](size_t pad) {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("rpcMethod", "GetVersion");
        args->SetString("rpcArgs", rpc_args(pad));
        return args->ToXml(*mtl::CMtlFeatureSet::CreateDefault());
    };
    constexpr size_t kProbe = 1024;
    const size_t overhead = document(0).size();
    const size_t per_pad = std::max<size_t>(1, (document(kProbe).size() - overhead) / kProbe);
    const std::string args_text = document((kFrame - overhead) / per_pad);
    const std::string command_text = "<MTLCommand class=\"Transport\" method=\"DoRpc\" />";
    std::string frames;
    frames.reserve(command_text.size() + args_text.size() + 8);
    for (const std::string* text : {&command_text, &args_text}) {
        const bytes_t length = u32_bytes(static_cast<uint32_t>(text->size()));
        frames.append(length.begin(), length.end());
        frames += *text;
    }
    return frames;
}

std::string in_tree(const std::string& value) {
    return "<InputArguments><dataset value=\"" + value + "\"/></InputArguments>";
}

const std::function<std::string(size_t)> kKinds[] = {
    [](size_t pad) { return in_tree(std::string(pad, 'A')); },
    [](size_t pad) { return in_tree(std::string(pad, '&')); },
    [](size_t pad) { return std::string(pad, 'A'); },
    [](size_t pad) { return in_tree(std::string(pad / 2, 'A') + "\xFF" + std::string(pad / 2, 'A')); },
};

// Sends `frames` on a new session and reads the answer; the counters of what it cost.
void measure(benchmark::State& state, const std::string& frames) {
    auto client = server().open_session();
    if (!client) {
        state.SkipWithError("no session");
        return;
    }
    client->rpc("GetVersion");  // the session's own first costs are not the frame's
    g_peak = g_live.load();
    const int64_t before = g_live.load();
    client->tls()->write(frames.data(), frames.size());
    const auto result = client->read_result();
    const double growth = static_cast<double>(g_peak.load() - before);
    state.counters["frame_MiB"] = static_cast<double>(frames.size()) / (1u << 20);
    state.counters["peak_growth_MiB"] = growth / (1u << 20);
    state.counters["growth_per_frame"] = growth / static_cast<double>(frames.size());
    state.SetLabel(result->IsFailed() ? "refused" : "served");
    state.SetBytesProcessed(static_cast<int64_t>(frames.size()));
    client->finish();
}

void BM_FrameCost(benchmark::State& state) {
    const std::string frames = rpc_frames(kKinds[state.range(0)]);
    for (auto _ : state) {
        measure(state, frames);
    }
}

void BM_Recv_SameBytes(benchmark::State& state) {
    // A budget whose share is below the frame: it is refused at its length word and read past.
    const auto budget = mtl::utility::frame_budget_t::process();
    const uint64_t previous = budget->limit();
    budget->set_limit(kFrame);
    const std::string frames = rpc_frames(kKinds[0]);
    for (auto _ : state) {
        measure(state, frames);
    }
    budget->set_limit(previous);
}

BENCHMARK(BM_FrameCost)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Recv_SameBytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runs' names: each runs one iteration in real time.
bench::ratio_options_t one_iteration() {
    bench::ratio_options_t options;
    options.suffixes = {"/iterations:1/real_time"};
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_FrameCost/kind:0", "BM_Recv_SameBytes"},
                                   {"BM_FrameCost/kind:1", "BM_Recv_SameBytes"},
                                   {"BM_FrameCost/kind:2", "BM_Recv_SameBytes"},
                                   {"BM_FrameCost/kind:3", "BM_Recv_SameBytes"}},
                                  one_iteration());
}
