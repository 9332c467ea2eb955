// Command protocol benchmark: a typical agent command (class "zfs", a dozen arguments: strings,
// a string array, a nested set) written with its argument document to an in-memory message
// stream and read back, commands per second, beside TinyXML parsing and printing the same two
// documents directly. After the runs it prints the ratio of the two rates. No result is
// asserted; the numbers are for reading.
//
//   build/release/bench/kavor_bench_mtl [--benchmark_filter=Command]
//
// The pairs to compare:
//   BM_Command_WriteAndRead / BM_TinyXml_ParseAndPrint   one whole command, both directions
//   BM_Command_Write        / BM_TinyXml_Print           documents built and printed
//   BM_Command_Read         / BM_TinyXml_Parse           documents parsed into their objects
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <boost/make_shared.hpp>

#include "bench/ratio_reporter.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/memory_mtl_stream.h"

namespace {

// The agent pipes' feature set: values escaped with the full scheme.
const mtl::CMtlFeatureSet& features() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Write and Create are both given this one set, so the reading side decodes with the
    // features the writing side encoded with.
    static const mtl::CMtlFeatureSet::ptr_t set = mtl::CMtlFeatureSet::CreateLocal();
    return *set;
}

mtl::CMTLCommand typical_command() {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("dataset", "tank/KavorBackup/backup_share_0042");
    args->SetString("snapshot", "kavor-2025-03-14T09:05:07Z");
    args->SetString("mountPoint", "/mnt/KavorBackup/tank/backup_share_0042");
    args->SetString("compression", "lz4");
    // The double quotes and the apostrophe are characters XML escapes in attribute values, so this
    // argument gives the escaping real work.
    args->SetString("comment", "nightly \"full\" backup ~ host's data");
    args->SetBoolean("isDeduplication", false);
    args->SetBoolean("recursive", true);
    // 1024^4, or 2^40: too large for 32 bits, so the value needs the 64-bit setter.
    args->SetUInt64("quota", 1099511627776u);
    args->SetInt32("retentionCount", 3);
    args->SetGuid("sessionId", guid::guid_t(std::string("{0f8fad5b-d9cb-469f-a165-70867728950e}")));
    args->SetStringArray("clientHosts", std::vector<std::string>{"10.0.0.11", "10.0.0.12",
                                                                 "backup-host-3.example.net", "fe80::1"});
    auto properties = mtl::CMTLCommandArgs::Create();
    properties->SetString("atime", "off");
    properties->SetString("recordsize", "128K");
    properties->SetString("sync", "standard");
    // Attached only after its three values are set, so the result does not depend on whether
    // SetMtlArgs keeps the pointer or copies the content.
    args->SetMtlArgs("properties", properties);
    return mtl::CMTLCommand("zfs", "CreateDataset", args);
}

// The two messages of one written command, in the order Write puts them on the stream.
struct documents_t {
    std::string command;
    std::string args;
};

// Takes the texts from the command's own Write, once per process, so the TinyXML runs work on the
// same documents as the command runs. A change to typical_command() reaches both sides of each
// pair.
const documents_t& typical_documents() {
    static const documents_t documents = [] {
        test_support::memory_mtl_stream_t stream;
        typical_command().Write(features(), stream);
        return documents_t{stream.messages.at(0), stream.messages.at(1)};
    }();
    return documents;
}

// Accept walks the tree and the printer collects the text. The empty indent and line break replace
// TinyXML's defaults, which would add whitespace to the output and to the measured work.
std::string tinyxml_print(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    document.Accept(&printer);
    return printer.Str();
}

void BM_Command_WriteAndRead(benchmark::State& state) {
    const mtl::CMTLCommand command = typical_command();
    test_support::memory_mtl_stream_t stream;
    for (auto _ : state) {
        command.Write(features(), stream);
        benchmark::DoNotOptimize(mtl::CMTLCommand::Create(features(), stream));
        // Drops whatever the stream still holds, so every iteration starts from an empty one and
        // memory does not grow with the iteration count.
        stream.Clear();
    }
    // One item is a whole command, though it travels as two documents; the TinyXML runs also count
    // both documents as one item, which keeps the rates comparable.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Command_WriteAndRead);

void BM_TinyXml_ParseAndPrint(benchmark::State& state) {
    const documents_t& documents = typical_documents();
    for (auto _ : state) {
        // Loops over pointers because a braced list of the strings themselves would copy both
        // texts inside the timed loop.
        for (const std::string* text : {&documents.command, &documents.args}) {
            TiXmlDocument document;
            document.Parse(text->c_str());
            benchmark::DoNotOptimize(tinyxml_print(document));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TinyXml_ParseAndPrint);

void BM_Command_Write(benchmark::State& state) {
    const mtl::CMTLCommand command = typical_command();
    test_support::memory_mtl_stream_t stream;
    for (auto _ : state) {
        command.Write(features(), stream);
        stream.Clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Command_Write);

// Both trees are parsed before the loop, so only the printing is timed.
void BM_TinyXml_Print(benchmark::State& state) {
    const documents_t& documents = typical_documents();
    TiXmlDocument command;
    command.Parse(documents.command.c_str());
    TiXmlDocument args;
    args.Parse(documents.args.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tinyxml_print(command));
        benchmark::DoNotOptimize(tinyxml_print(args));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TinyXml_Print);

void BM_Command_Read(benchmark::State& state) {
    const documents_t& documents = typical_documents();
    test_support::memory_mtl_stream_t stream;
    for (auto _ : state) {
        // The assignment replaces the previous messages, so no Clear is needed here; copying the
        // two texts is part of the measured time.
        stream.messages = {documents.command, documents.args};
        benchmark::DoNotOptimize(mtl::CMTLCommand::Create(features(), stream));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Command_Read);

void BM_TinyXml_Parse(benchmark::State& state) {
    const documents_t& documents = typical_documents();
    for (auto _ : state) {
        for (const std::string* text : {&documents.command, &documents.args}) {
            TiXmlDocument document;
            document.Parse(text->c_str());
            // Uses the parsed tree without printing it. The document is local to the loop body, so
            // freeing its nodes is timed too.
            benchmark::DoNotOptimize(document.FirstChild());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TinyXml_Parse);

}  // namespace

// The names must equal those of the registered benchmarks, because a pair with a missing run is
// left out without a message. With --benchmark_filter=Command, for example, no TinyXML run takes
// place and no ratio is printed.
int main(int argc, char** argv) {
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_Command_WriteAndRead", "BM_TinyXml_ParseAndPrint"},
                                   {"BM_Command_Write", "BM_TinyXml_Print"},
                                   {"BM_Command_Read", "BM_TinyXml_Parse"}});
}
