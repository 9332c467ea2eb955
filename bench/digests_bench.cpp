// The digest engines beside the raw libraries on the same buffers (4 KiB, 1 MiB, 64 MiB): the
// MD5 engine beside OpenSSL's EVP_Digest with MD5, the SHA-256 engine (our own SHA-2 code)
// beside EVP_Digest with SHA-256, and the BLAKE3-128 engine beside the BLAKE3 C API called
// directly. Each run feeds the whole buffer and finalises; it ends with one line per pair and
// size giving digests/s and MiB/s of both and their ratio (engine / library).
//
//   build/release/bench/kavor_bench_digests --benchmark_filter=Md5
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <blake3.h>
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include "CommonLib/crypto/openssl/digest_engines.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int64_t kSizes[] = {4 * 1024, 1024 * 1024, 64 * 1024 * 1024};

// One buffer of the largest size for all runs; the smaller runs take its start.
const std::vector<unsigned char>& buffer() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> data(kSizes[2]);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        }
        return data;
    }();
    return bytes;
}

void count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <typename Engine>
void BM_Engine(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const unsigned char* const data = buffer().data();
    Engine engine;
    for (auto _ : state) {
        engine.update(data, static_cast<uint32_t>(size));
        benchmark::DoNotOptimize(engine.finalize().GetData());
    }
    count(state);
}

void evp_digest(benchmark::State& state, const char* algorithm) {
    const size_t size = static_cast<size_t>(state.range(0));
    const unsigned char* const data = buffer().data();
    // The engines fetch once as well; the same property query.
    EVP_MD* const md = EVP_MD_fetch(nullptr, algorithm, "fips=no");
    if (md == nullptr) {
        state.SkipWithError("EVP_MD_fetch failed");
        return;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        if (EVP_Digest(data, size, out, &length, md, nullptr) != 1) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_free(md);
    count(state);
}

void BM_Md5Engine(benchmark::State& state) {
    BM_Engine<alglib::calc::md5_digest_engine_t>(state);
}
void BM_EvpMd5(benchmark::State& state) {
    evp_digest(state, "MD5");
}
void BM_Sha256Engine(benchmark::State& state) {
    BM_Engine<alglib::calc::sha256_digest_engine_t>(state);
}
void BM_EvpSha256(benchmark::State& state) {
    evp_digest(state, "SHA256");
}
void BM_Blake3Engine(benchmark::State& state) {
    BM_Engine<alglib::calc::blake3_128_digest_engine_t>(state);
}
void BM_Blake3Direct(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const unsigned char* const data = buffer().data();
    blake3_hasher hasher;
    unsigned char out[16];
    for (auto _ : state) {
        blake3_hasher_init(&hasher);
        blake3_hasher_update(&hasher, data, size);
        blake3_hasher_finalize(&hasher, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    count(state);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    for (const int64_t size : kSizes) {
        benchmark->Arg(size);
    }
}

BENCHMARK(BM_Md5Engine)->Apply(sizes);
BENCHMARK(BM_EvpMd5)->Apply(sizes);
BENCHMARK(BM_Sha256Engine)->Apply(sizes);
BENCHMARK(BM_EvpSha256)->Apply(sizes);
BENCHMARK(BM_Blake3Engine)->Apply(sizes);
BENCHMARK(BM_Blake3Direct)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    bench::ratio_options_t options;
    options.unit = "digests/s";
    options.decimals = 1;
    options.suffixes.clear();
    for (const int64_t size : kSizes) {
        options.suffixes.push_back("/" + std::to_string(size));
    }
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_Md5Engine", "BM_EvpMd5"},
                                   {"BM_Sha256Engine", "BM_EvpSha256"},
                                   {"BM_Blake3Engine", "BM_Blake3Direct"}},
                                  options);
}
