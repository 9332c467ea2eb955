// Generic message benchmark: a typical message (a dozen scalar values: ids, offsets, lengths, a
// GUID, a Boolean, a Time; a 64-byte path String; one 64 KiB Blob) written into a reused memory
// stream and read back, messages and bytes per second, beside a plain memcpy of the same
// serialised bytes as the floor. The singleton manager is initialised as the agents do, so the
// blobs take their buffers from the process-wide pool. After the runs it prints the ratio of
// each pair. No result is asserted; the numbers are for reading.
//
//   build/release/bench/kavor_bench_messages [--benchmark_filter=Message]
//
// The pairs to compare:
//   BM_Message_SerializeAndDeserialize / BM_Memcpy_Twice   both directions
//   BM_Message_Serialize               / BM_Memcpy         the body written
//   BM_Message_Deserialize             / BM_Memcpy         the body read into a new message
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/generic_message.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/message_blob.h"
#include "CommonLib/streams/message_data_numeric.h"
#include "CommonLib/streams/message_guid.h"
#include "CommonLib/streams/message_strings.h"
#include "CommonLib/threads/singleton_manager.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace io::message;
using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;

boost::shared_ptr<CGenericMessage> typical_message() {
    const auto message = CGenericMessage::Create();
    message->Set(0x09540001, UInt32::Create(4711));                  // MessageId
    message->Set(0x09540002, UInt32::Create(3));                     // MessageType
    message->Set(0x09540003, Int32::Create(1));                      // State
    message->Set(0x09540004, UInt64::Create(0x0000000120000000));    // Offset
    message->Set(0x09540005, UInt32::Create(65536));                 // Length
    message->Set(0x09540006, UInt32::Create(65536));                 // ResLen
    message->Set(0x0954000A, UInt64::Create(77));                    // TargetFileId
    message->Set(0x0954000B, UInt64::Create(73728));                 // BlockId
    message->Set(0x0954000C, Boolean::Create(false));                // AbortFlag
    message->Set(0x0954000F, Guid::Create(guid::guid_t::Create()));  // BackupFileId
    message->Set(0x09540011, UInt64::Create(10737418240));           // FileSize
    message->Set(0x09540012, Time::Create(133500000000000000));      // FileMeta
    message->Set(0x09540016,
                 String::Create("/mnt/Kavor/tank/backup_share_0042/vm-0017/disk-000000000001.vhdx"));
    const auto blob = Blob::Create(65536, Blob::kZeroFill);  // Buffer
    std::memset(blob->GetData(), 0x5A, 65536);
    message->Set(0x09540007, blob);
    return message;
}

struct fixture_t {
    boost::shared_ptr<io::block::bufs_pool_t> pool = io::block::bufs_pool_t::instance();
    boost::shared_ptr<CGenericMessage> message = typical_message();
    std::string body;

    fixture_t() {
        mem_stream_t out;
        message->Serialize(out, pool);
        body.assign(out.get_buffer()->begin(), out.get_buffer()->end());
    }
};

const fixture_t& fixture() {
    static const fixture_t f;
    return f;
}

void count(benchmark::State& state, int64_t messages_per_step) {
    state.SetItemsProcessed(state.iterations() * messages_per_step);
    state.SetBytesProcessed(state.iterations() * messages_per_step *
                            static_cast<int64_t>(fixture().body.size()));
}

void BM_Message_SerializeAndDeserialize(benchmark::State& state) {
    const fixture_t& f = fixture();
    mem_stream_t out;
    const boost::shared_ptr<io::mem_dev_tt<byte_array_t>> dev = out.get_mem_dev();
    for (auto _ : state) {
        dev->seek(0);
        f.message->Serialize(out, f.pool);
        dev->seek(0);
        benchmark::DoNotOptimize(CGenericMessage::Deserialize(out, f.pool));
    }
    count(state, 1);
}
BENCHMARK(BM_Message_SerializeAndDeserialize);

void BM_Message_Serialize(benchmark::State& state) {
    const fixture_t& f = fixture();
    mem_stream_t out;
    const boost::shared_ptr<io::mem_dev_tt<byte_array_t>> dev = out.get_mem_dev();
    for (auto _ : state) {
        dev->seek(0);
        f.message->Serialize(out, f.pool);
        benchmark::ClobberMemory();
    }
    count(state, 1);
}
BENCHMARK(BM_Message_Serialize);

void BM_Message_Deserialize(benchmark::State& state) {
    const fixture_t& f = fixture();
    mem_stream_t in(boost::make_shared<byte_array_t>(f.body.begin(), f.body.end()));
    const boost::shared_ptr<io::mem_dev_tt<byte_array_t>> dev = in.get_mem_dev();
    for (auto _ : state) {
        dev->seek(0);
        benchmark::DoNotOptimize(CGenericMessage::Deserialize(in, f.pool));
    }
    count(state, 1);
}
BENCHMARK(BM_Message_Deserialize);

void BM_Memcpy(benchmark::State& state) {
    const fixture_t& f = fixture();
    std::vector<char> target(f.body.size());
    for (auto _ : state) {
        std::memcpy(target.data(), f.body.data(), f.body.size());
        benchmark::ClobberMemory();
    }
    count(state, 1);
}
BENCHMARK(BM_Memcpy);

void BM_Memcpy_Twice(benchmark::State& state) {
    const fixture_t& f = fixture();
    std::vector<char> middle(f.body.size());
    std::vector<char> target(f.body.size());
    for (auto _ : state) {
        std::memcpy(middle.data(), f.body.data(), f.body.size());
        benchmark::ClobberMemory();
        std::memcpy(target.data(), middle.data(), middle.size());
        benchmark::ClobberMemory();
    }
    count(state, 1);
}
BENCHMARK(BM_Memcpy_Twice);

}  // namespace

int main(int argc, char** argv) {
    util::CSingletonManagerHolder singletons;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::ratio_options_t options;
    options.unit = "messages/s";
    bench::ratio_reporter_t reporter({{"BM_Message_SerializeAndDeserialize", "BM_Memcpy_Twice"},
                                      {"BM_Message_Serialize", "BM_Memcpy"},
                                      {"BM_Message_Deserialize", "BM_Memcpy"}},
                                     options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("typical message body: %zu bytes\n", fixture().body.size());
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
