// Share policies as the central server sends them and the table Shares keeps them: a policy
// text is refused with the library's error or read, and the policy as the service stores it
// reads back to the same tasks and schedules (the retention days are not stored).
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "scheduler/policy_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reading logs the whole text: the records of each run are dropped.
    fuzz_support::log_text_t::attach().take();
    const std::string text(reinterpret_cast<const char*>(data), size);
    SPolicyInfo policy;
    try {
        policy = SPolicyInfo::FromXml(text);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    const std::string stored = PolicyInfoToXml(policy);
    const SPolicyInfo again = SPolicyInfo::FromXml(stored);
    KAVOR_FUZZ_CHECK(again.tasks == policy.tasks);
    KAVOR_FUZZ_CHECK(PolicyInfoToXml(again) == stored);
    fuzz_support::log_text_t::attach().take();
    return 0;
}
