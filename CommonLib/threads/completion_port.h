// synch::i_completion_port and synch::completion_port_t: the holder of the outcome of an
// asynchronous operation or a thread: a "completed" state, an "error" state and the error
// itself, kept as an exception. Not an operating-system port. The producer sets the outcome
// (a thread body stores the exception that ended it, a stop event its stop exception); a
// waiter attaches a sink to be woken, or asks the port and rethrows the error in its own
// thread:
//
//   auto port = boost::make_shared<synch::completion_port_t>();
//   auto wake = boost::make_shared<synch::CWaitAnyEvent>();
//   port->attach_error_sink(wake);
//   ... another thread: port->set_exception(e);
//   if (wake->Wait(1000)) port->rethrow_error();   // throws e's class
//
// Every operation that stores an error replaces the one stored before (the port keeps the
// last error) and then sets the completed trigger and then the error trigger to true: the
// completion sinks are told first, and only the first error changes the triggers.
//
// Thread-safety: any thread may call any operation. Lock order: the port's mutex, then a
// trigger's mutex, then what the sinks take; sinks run under these locks and must not call
// back into the port. The attachments take only the trigger's mutex.
#pragma once

#include <exception>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/trigger.h"
#include "CommonLib/threads/trigger_sink.h"

namespace synch {

class i_completion_port {
public:
    virtual ~i_completion_port() = default;

    // The completed trigger's state.
    virtual bool is_completed() = 0;
    // Sets the completed trigger; the error state and the stored error stay as they are.
    virtual void set_completed() = 0;
    // Stores a copy of `error` (exc::clone_exception: its own class for an exc::exc_base_t,
    // otherwise an exc::runtime_exc_t with its what() text), then completes with an error.
    virtual void set_exception(const std::exception& error) = 0;
    // The same, with `message` added to the copy as a trace line ("--tr:" in what()).
    virtual void set_error(const std::string& message, const std::exception& error) = 0;
    // Throws a copy of the stored error as its own class; returns when there is none.
    virtual void rethrow_error() = 0;
    // The stored error; empty when there is none.
    virtual boost::shared_ptr<exc::exc_base_t> get_error() = 0;
    // The stored error's what(); "" when there is none.
    virtual std::string get_error_description() = 0;
    virtual bool has_error() = 0;
    // Attach to the completed / the error trigger; the sink is told the current state at once.
    virtual void attach_completion_sink(const boost::shared_ptr<trigger_sink_t>& sink) = 0;
    virtual void attach_error_sink(const boost::shared_ptr<trigger_sink_t>& sink) = 0;
    // The stored error's first message line (no trace lines); "" when there is none.
    virtual std::string get_error_message() = 0;
    // Stores a new exc::runtime_exc_t with `message`, then completes with an error.
    virtual void set_error_text(const std::string& message) = 0;
};

class completion_port_t : public i_completion_port, private boost::noncopyable {
public:
    // Not completed, no error.
    completion_port_t();
    ~completion_port_t() override;

    bool is_completed() override;
    void set_completed() override;
    void set_exception(const std::exception& error) override;
    void set_error(const std::string& message, const std::exception& error) override;
    void rethrow_error() override;
    boost::shared_ptr<exc::exc_base_t> get_error() override;
    std::string get_error_description() override;
    bool has_error() override;
    void attach_completion_sink(const boost::shared_ptr<trigger_sink_t>& sink) override;
    void attach_error_sink(const boost::shared_ptr<trigger_sink_t>& sink) override;
    std::string get_error_message() override;
    void set_error_text(const std::string& message) override;

private:
    // Stores `error` and sets the completed, then the error trigger. Called with mutex_ held.
    void store_error(boost::shared_ptr<exc::exc_base_t> error);

    boost::mutex mutex_;
    boost::shared_ptr<exc::exc_base_t> error_;  // guarded by mutex_
    trigger_t completed_;
    // Declared last so that it is released first.
    trigger_t error_trigger_;
};

}  // namespace synch
