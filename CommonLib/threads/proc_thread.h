// synch::proc_thread_t: a processing thread that runs one processing stage
// (synch::async_processing_stage_t) of the reconnectable channel on a synch::thread_t
// (thread.h). The stage's failure goes into the channel's completion port, unless the port
// holds an error already (the first failure wins); destroying the object tells the stage to
// stop through that port and waits for it:
//
//   auto sender = boost::make_shared<synch::proc_thread_t>(port, sender_stage);   // "(async) <name>"
//   sender->wait_for_completion(60000);
//
// Thread-safety: one thread owns the object; the stage runs on the processing thread.
#pragma once

#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/thread.h"

namespace synch {

class async_processing_stage_t {
public:
    // The stage's work; returns when the stage is done. A stage watches the completion port
    // it was made with and returns when that holds an error.
    virtual void process() = 0;
    // The stage's name ("reconn. sender %1", "reconn. receiver %1").
    virtual std::string get_name() = 0;
    virtual ~async_processing_stage_t() = default;
};

class proc_thread_t : private boost::noncopyable {
public:
    // Starts a thread named "(async) " + the stage's name that runs the stage's process. A
    // std::exception from it is stored in `port` with the trace line "Processing thread has
    // failed. Thread name: [<name>]" when the port has no error yet, and logged with that
    // text as an error in any case. The thread lets go of the stage when it returns.
    proc_thread_t(boost::shared_ptr<i_completion_port> port,
                  boost::shared_ptr<async_processing_stage_t> stage);
    // When the thread runs: completes a port that is not completed with an exc::runtime_exc_t
    // "Operation is terminated." (trace event 4), then joins for 60 s; a failure (a join
    // time-out among them) is logged as an error under "At ~proc_thread_t()." and swallowed.
    // The thread object then still waits for the stage to return, which it must: the stage
    // works on this object. Never throws.
    virtual ~proc_thread_t();

    // Returns at once when the thread has ended. Otherwise logs "Awaiting [%1] sec for stage
    // [%2] to complete." (the seconds, or "<infinity>" for -1) and joins (thread.h join);
    // failures are rethrown with the trace line "Failed to wait for processing stage to
    // finish.".
    void wait_for_completion(int timeout_ms);

    const std::string& get_name() const { return name_; }

private:
    static void run_stage(void* self);

    boost::shared_ptr<i_completion_port> port_;
    boost::shared_ptr<async_processing_stage_t> stage_;  // taken over by the thread
    std::string name_;
    boost::shared_ptr<thread_t> thread_;
};

}  // namespace synch
