#include "CommonLib/threads/thread.h"

#include <exception>
#include <utility>

#include <sys/prctl.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/thread_state_guard.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/threads/stop_evt_collection.h"

namespace synch {
namespace {

// Sets the end event when the thread body is left, by return or by a Boost interruption.
class end_marker_t {
public:
    explicit end_marker_t(const boost::shared_ptr<posix::posix_manual_reset_event_t>& event)
        : event_(event) {}
    ~end_marker_t() {
        try {
            event_->Set();
        } catch (const std::exception& e) {
            logging::general_section().error_exception(e);
        }
    }
    end_marker_t(const end_marker_t&) = delete;
    end_marker_t& operator=(const end_marker_t&) = delete;

private:
    const boost::shared_ptr<posix::posix_manual_reset_event_t>& event_;
};

// The workload hooks around the thread's procedure: the exit hook runs when the procedure
// returns or throws, before the stop-event registration goes.
class workload_hooks_t {
public:
    workload_hooks_t() { workload::OnThreadStart(); }
    ~workload_hooks_t() {
        try {
            workload::OnThreadExit();
        } catch (const std::exception& e) {
            logging::general_section().error_exception(e);
        }
    }
    workload_hooks_t(const workload_hooks_t&) = delete;
    workload_hooks_t& operator=(const workload_hooks_t&) = delete;
};

}  // namespace

void set_current_thread_name(const std::string& name) {
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

void thread_t::thread_exec_proc_t::run() {
    end_marker_t end(end_event);
    try {
        // Destroyed in reverse order when the procedure returns or throws: the workload hooks,
        // the stop-event registration, the thread-state guard, the context reference.
        const boost::shared_ptr<CThreadContext> context = CThreadContext::GetCurrent();
        context->SetParent(creator_context);
        thread_id->store(util::get_current_thread_id());
        monitoring::CThreadStateGuard state(name, creator_id);
        CStopEvtThreadRegistration registration(creator_id);
        set_current_thread_name(name);
        workload_hooks_t workload_hooks;
        procedure(argument);
    } catch (const std::exception& e) {
        logging::general_section().error(e.what());
        port->set_error(format_positional("Thread [%1](%2) failed.", name, std::to_string(thread_id->load())),
                        e);
    }
    // boost::thread_interrupted passes: Boost ends the thread quietly, the end event is set.
}

thread_t::thread_t(procedure_t procedure, void* argument, const std::string& name)
    : thread_t(std::move(procedure), argument, name, boost::make_shared<completion_port_t>()) {}

thread_t::thread_t(procedure_t procedure, void* argument, const std::string& name,
                   boost::shared_ptr<completion_port_t> port)
    : thread_id_(boost::make_shared<std::atomic<uint64_t>>(0)),
      end_event_(boost::make_shared<posix::posix_manual_reset_event_t>(false)),
      port_(std::move(port)),
      name_(name) {
    thread_exec_proc_t record{argument, std::move(procedure),          end_event_,
                              name_,    util::get_current_thread_id(), thread_id_,
                              port_,    CThreadContext::GetCurrent()};
    m_ptr_boost_thread = boost::make_shared<boost::thread>(boost::bind(&thread_exec_proc_t::run, record));
}

thread_t::~thread_t() {
    if (!m_ptr_boost_thread) {
        return;
    }
    if (util::get_current_thread_id() == thread_id_->load()) {
        // The last reference went away inside the thread itself: it cannot join itself.
        m_ptr_boost_thread->detach();
        return;
    }
    try {
        // The join must finish even when the destroying thread is asked to stop.
        boost::this_thread::disable_interruption no_interruption;
        m_ptr_boost_thread->join();
    } catch (const std::exception& e) {
        logging::general_section().error("~thread_t");
        logging::general_section().error(e.what());
    }
}

bool thread_t::is_running() const {
    return !end_event_->Wait(0);
}

bool thread_t::wait(int timeout_ms) {
    return end_event_->Wait(timeout_ms);
}

void thread_t::join(int timeout_ms) {
    try {
        if (!end_event_->Wait(timeout_ms)) {
            throw exc::runtime_exc_t("Thread not finished within [%1] milliseconds.", timeout_ms);
        }
    } catch (const std::exception& e) {
        const std::string id = thread_id_ ? std::to_string(thread_id_->load()) : std::string("unknown");
        exc::rethrow_with_trace("Failed to wait for thread [%1](%2) to finish.", id, name_, e);
    }
}

pthread_t thread_t::get_id() const {
    if (!m_ptr_boost_thread) {
        throw exc::runtime_exc_t("Cannot get thread id. m_ptr_boost_thread not set.");
    }
    return m_ptr_boost_thread->native_handle();
}

}  // namespace synch
