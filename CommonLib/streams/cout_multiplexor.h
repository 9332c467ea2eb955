// io::CCoutMultiplexor: fans messages meant for the process's standard-output channel out to
// every registered stdin/stdout redirector (an object that carries the process's standard
// streams to some peer). Error blocks that no redirector takes go to the log instead:
//
//   CCommonLibCtx::Instance()->GetCoutMultiplexor()->WriteError("Disk full");
//   // no redirector: "cli" error "Redirectors are empty. Writing message to log:\n--err:\n
//   // Disk full\n:err--\n ...end of message"
//
// The common-library context owns the process's one multiplexor.
//
// Thread-safety: any thread may register, unregister and write. The multiplexor's mutex
// guards the map only; a write runs outside it, one redirector after the other, each under
// its record's mutex so that two messages never interleave on one redirector and an
// unregistration waits for a write in progress.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

namespace io {

// What the multiplexor writes to: one whole message per call. Failures are exceptions.
class IStdInOutRedirector {
public:
    virtual ~IStdInOutRedirector() = default;
    virtual void WriteMessage(const std::string& message) = 0;
};

class CCoutMultiplexor {
public:
    CCoutMultiplexor() = default;
    CCoutMultiplexor(const CCoutMultiplexor&) = delete;
    CCoutMultiplexor& operator=(const CCoutMultiplexor&) = delete;

    // Logs "Registering stdin/stdout redirector: '%1'." (info, "cli"; %1 the redirector's
    // address as an unsigned decimal) and adds it, replacing a record of the same redirector.
    void Register(const boost::shared_ptr<IStdInOutRedirector>& redirector);
    // Logs "Removing stdin/stdout redirector: '%1'." and removes it after any write to it in
    // progress has finished.
    void Unregister(const boost::shared_ptr<IStdInOutRedirector>& redirector);
    // Removes every record, logging "Clearing collection of cout multiplexors." when there
    // were any.
    void Clear();

    // Writes `text` to every redirector in turn. A redirector that throws a std::exception is
    // logged as the warning "Cannot write message:\n%1\n... over redirector. Error: [%2]" and
    // the next one is tried. When no redirector took the message and `log_if_unwritten` is
    // set, logs the error "Redirectors are empty. Writing message to log:\n%1\n ...end of
    // message". Never throws a std::exception.
    void Write(const std::string& text, bool log_if_unwritten) noexcept;
    // Write("--err:\n" + text + "\n:err--", true).
    void WriteError(const std::string& text) noexcept;
    // Kind 2: Write("--asyncNtf:" + text, false); any other kind: Write(text, false).
    void WriteNotification(const std::string& text, int kind) noexcept;
    // The text WriteNotification writes, without writing it.
    static std::string FormatNotification(const std::string& text, int kind);
    // Write("--asyncNtf:--named_wn:" + name + ":" + text, false).
    void WriteNamedNotification(const std::string& name, const std::string& text) noexcept;

private:
    struct SInOutRec {
        std::mutex mutex;
        boost::shared_ptr<IStdInOutRedirector> redirector;  // guarded by mutex; empty once removed
    };

    std::recursive_mutex mutex_;
    std::map<uint64_t, boost::shared_ptr<SInOutRec>> records_;  // guarded by mutex_
};

}  // namespace io
