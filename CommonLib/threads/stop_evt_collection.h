// synch::CStopEvtCollection: the process-wide registry that maps threads to stop events, so
// that a thread started by the thread layer (thread.h) shares the stop event of the thread
// that created it. synch::CStopEvtThreadRegistration is the scope object with which a thread
// body registers itself for the time its procedure runs:
//
//   synch::CStopEvtCollection::Instance()->RegisterCurrentThread(job_stop);   // in a creator
//   ... in a thread body: synch::CStopEvtThreadRegistration registration(creator_id);
//   synch::CStopEvtCollection::Instance()->GetCurrentThreadStopEvt();         // job_stop
//
// Threads are keyed by their pthread_self value (util::get_current_thread_id).
// Thread-safety: one mutex guards the map; it is never held while another lock of the stop
// layer is taken.
#pragma once

#include <cstdint>
#include <map>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/stop_evt.h"

namespace synch {

class CStopEvtCollection : private boost::noncopyable {
public:
    CStopEvtCollection() = default;

    // The registry of the process, created on first call (thread-safe) and kept until exit or
    // until the last holder lets go, whichever is later.
    static boost::shared_ptr<CStopEvtCollection> Instance();

    // Stores `stop_event` under the calling thread, replacing an earlier entry.
    void RegisterCurrentThread(const boost::shared_ptr<CStopEvt>& stop_event);
    // When `parent_thread_id` has an entry, stores the same stop event under the calling
    // thread (replacing an earlier entry); otherwise nothing.
    void Register(uint64_t parent_thread_id);
    // Removes the calling thread's entry, if any.
    void UnregisterCurrentThread();
    // The calling thread's stop event; empty when it has none.
    boost::shared_ptr<CStopEvt> GetCurrentThreadStopEvt();

private:
    boost::mutex mutex_;
    std::map<uint64_t, boost::shared_ptr<CStopEvt>> registrations_;  // guarded by mutex_
};

// Registers the calling thread with its creator's stop event (when the creator has one) for
// the object's lifetime. Keeps the registry alive meanwhile. Must end on the thread that
// made it.
class CStopEvtThreadRegistration : private boost::noncopyable {
public:
    explicit CStopEvtThreadRegistration(uint64_t parent_thread_id);
    // Unregisters the calling thread; a std::exception is logged as an error on the general
    // section under "At ~CStopEvtThreadRegistration." and swallowed.
    ~CStopEvtThreadRegistration();

private:
    boost::shared_ptr<CStopEvtCollection> registry_;
};

}  // namespace synch
