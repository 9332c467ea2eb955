// synch::thread_t: the common thread of the system. It runs a procedure with an argument
// under a name and, around the procedure, links the thread's context to its creator's
// (thread_context.h), registers it with the thread-state monitor and the stop-event registry
// (so it shares its creator's stop event), sets its name for the process list, catches the
// std::exception that ends it and marks its end with an event:
//
//   auto worker = boost::make_shared<synch::thread_t>([](void* self) { ... }, this, "Ctrl-C thread");
//   worker->join(5000);          // throws when not finished within 5 s
//   if (worker->has_error()) worker->rethrow_error();
//
// A std::exception that ends the procedure is logged as an error on the general section and
// stored in the completion port with the trace line "Thread [name](id) failed.". A Boost
// thread interruption (boost::thread_interrupted, not a std::exception) is no failure: the
// thread ends as asked, its end event is set and nothing is stored. Any other exception ends
// the process (std::terminate).
//
// Thread-safety: the operations may be called from any thread; the destructor joins the
// thread (and must not race with other calls). Held by boost::shared_ptr; not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <pthread.h>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/thread_context.h"

namespace synch {

// The calling thread's pthread_self value (util::get_current_thread_id).
inline uint64_t get_current_thread_id() {
    return util::get_current_thread_id();
}
// Names the calling thread for the process list (prctl PR_SET_NAME); the kernel keeps the
// first 15 bytes.
void set_current_thread_name(const std::string& name);

class thread_t : private boost::noncopyable {
public:
    using procedure_t = boost::function<void(void*)>;

    // Starts the thread running `procedure(argument)`, with its own completion port. A failure
    // to create the thread raises Boost's thread resource error.
    thread_t(procedure_t procedure, void* argument, const std::string& name);
    // The same, storing the thread's failure into `port`.
    thread_t(procedure_t procedure, void* argument, const std::string& name,
             boost::shared_ptr<completion_port_t> port);
    // Joins the thread without limit unless called on that very thread; a std::exception is
    // logged as the errors "~thread_t" and its text, and swallowed.
    ~thread_t();

    // True while the thread body has not ended.
    bool is_running() const;
    // True when the thread body ends within `timeout_ms` (negative: 21 days at most).
    bool wait(int timeout_ms);
    // Waits for the end of the thread body (it does not join the Boost thread). Raises
    // exc::runtime_exc_t "Thread not finished within [%1] milliseconds." with the trace line
    // "Failed to wait for thread [%1](%2) to finish." (the id, 0 before the body stored it,
    // and the name); the wait's own failures get the same trace line.
    void join(int timeout_ms);

    // The POSIX handle of the thread.
    pthread_t get_id() const;
    // The thread's pthread_self value as a number; 0 until the body has stored it.
    uint64_t get_thread_id() const { return thread_id_->load(); }
    const std::string& get_name() const { return name_; }

    bool has_error() { return port_->has_error(); }
    std::string get_error_description() { return port_->get_error_description(); }
    void rethrow_error() { port_->rethrow_error(); }
    const boost::shared_ptr<completion_port_t>& get_completion_port() const { return port_; }

    // The record the new thread runs; a copy lives in the thread.
    struct thread_exec_proc_t {
        void* argument;
        procedure_t procedure;
        boost::shared_ptr<posix::posix_manual_reset_event_t> end_event;
        std::string name;
        uint64_t creator_id;
        boost::shared_ptr<std::atomic<uint64_t>> thread_id;
        boost::shared_ptr<completion_port_t> port;
        boost::shared_ptr<CThreadContext> creator_context;

        // The thread body.
        void run();
    };

private:
    boost::shared_ptr<std::atomic<uint64_t>> thread_id_;
    boost::shared_ptr<posix::posix_manual_reset_event_t> end_event_;
    boost::shared_ptr<completion_port_t> port_;
    boost::shared_ptr<boost::thread> m_ptr_boost_thread;
    std::string name_;
};

}  // namespace synch
