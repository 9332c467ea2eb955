// The standard error of a send pipeline as the ZFS agent reads it for the send's progress: the
// send's own reports and whatever the send or the receive says besides. No line makes the
// reader give up (it would stop reading the pipeline's standard error, and the receive's reasons
// for a failure would be lost); what is no progress is kept, bounded, as text.
#include <cstdint>
#include <string>

#include "agents/zfs/snapshot_send_progress.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    zfssupport::backup::CSnapshotSendProgress progress;
    size_t lines = 0;
    while (!in.empty()) {
        const std::string line = in.line();
        if (line.empty()) {
            continue;  // the runner hands over no empty lines
        }
        progress.OnLine(line);  // anything that escapes is a finding
        ++lines;
    }
    const std::string text = progress.GetText();
    KAVOR_FUZZ_CHECK(text.size() <= 4096 + 3);
    KAVOR_FUZZ_CHECK(lines > 0 || text.empty());
    return 0;
}
