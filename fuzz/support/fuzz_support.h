// What every fuzz target shares: a check that ends the run with a message when a property the
// library promises does not hold, a cursor that cuts one fuzz input into the pieces a target
// needs, a watch of the largest single allocation, and a private temporary folder.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       fuzz_support::input_t in(data, size);
//       const std::string text = in.rest();
//       try { ... } catch (const exc::exc_base_t&) { return 0; }   // the library's refusal
//       KAVOR_FUZZ_CHECK(parsed == text);
//       return 0;
//   }
//
// A target is built twice (fuzz/CMakeLists.txt): with libFuzzer's main in the fuzz preset, and
// with support/replay_main.cpp in every other build, where CTest runs it over the committed
// inputs. The library's own exceptions are the right answer to bad input; anything else that
// escapes (a standard exception, a crash, a sanitizer report, a failed check) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/allocation_watch.h"

// Ends the process with the condition, file and line when `cond` is false.
#define KAVOR_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz_support::fail(#cond, __FILE__, __LINE__))

namespace fuzz_support {

[[noreturn]] void fail(const char* what, const char* file, int line);

// Takes pieces off the front of a fuzz input; every take is safe past the end (it gives what is
// left, or zeros).
class input_t {
public:
    input_t(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    uint8_t byte();
    // The bytes up to the next "\n" (which is consumed, not returned), or all that is left.
    std::string line();
    // One length byte, then up to that many bytes.
    std::string piece();
    std::string rest();
    bool empty() const { return at_ == size_; }

private:
    const char* data_;
    size_t size_;
    size_t at_ = 0;
};

// The largest single allocation (malloc or operator new) made on any thread while a watch lives,
// where the address sanitizer's allocation hooks exist (the fuzz and dev builds); the tests' watch
// (tests/support/allocation_watch.h). One at a time.
using allocation_watch_t = test_support::allocation_watch_t;

// A folder of this process's own under $TMPDIR (or /tmp), made on first use and removed with
// its files at exit.
const std::string& temp_folder();

// The process log's records, kept in memory for a target to read: without a receiver the log
// keeps every record itself, without limit, and a long run ends out of memory. `attach` sets
// the receiver once (every target that logs calls it first); `take` hands over what was written
// since the last take and forgets it. Thread-safe.
class log_text_t {
public:
    static log_text_t& attach();
    std::string take();

private:
    log_text_t() = default;
};

}  // namespace fuzz_support
