#include "CommonLib/logging/crash_handler.h"

#include <execinfo.h>
#include <ucontext.h>

#include "CommonLib/logging/signal_log_writer.h"

namespace posixsignalsafelib {
namespace {

const char* const kRaisingForDefault = "Signal received. Raising signal for default handling.";

// The number of general registers the register dump shows.
constexpr int kRegisterCount = 23;

}  // namespace

void InstallCrashHandlers() noexcept {
    void* frame[1];
    ::backtrace(frame, 1);
    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGILL, &action, nullptr);
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) noexcept {
    CSignalLogWriter writer;
    writer.OpenForSignal(signal);
    if (signal == SIGSEGV || signal == SIGILL) {
        if (info != nullptr) {
            writer.WriteFaultDetails(*info, context);
        }
        for (int i = 0; i < kRegisterCount; ++i) {
            long long value = 0;
#if defined(__x86_64__)
            if (context != nullptr) {
                value = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[i];
            }
#endif
            writer.WriteText(" reg[", kSignalLogError, true, false);
            writer.WriteDecimal(i, false);
            writer.WriteText("]  = 0x", kSignalLogError, false, false);
            writer.WriteSignedHex(value);
        }
        writer.WriteBacktrace();
        // Blocked while this handler runs, a SIGSEGV takes its default action on return; the
        // SIGSEGV raised for a SIGILL ends the process at once.
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    } else {
        writer.WriteText(kRaisingForDefault, kSignalLogError, true, true);
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    writer.Close();
}

void OnSignalDefault(int signal) noexcept {
    CSignalLogWriter writer;
    writer.OpenForSignal(signal);
    writer.WriteText(kRaisingForDefault, kSignalLogError, true, true);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    writer.Close();
}

}  // namespace posixsignalsafelib
