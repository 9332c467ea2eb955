#include "service/application/stop_watch.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/threads/signal_setup.h"
#include "CommonLib/threads/stop_evt.h"
#include "service/tpx_section.h"

stop_watch_t::stop_watch_t()
    : port_(boost::make_shared<synch::completion_port_t>()),
      wake_(boost::make_shared<synch::CWaitAnyEvent>()) {
    posix::SetupSignalHandlers(true, true, false);
    port_->attach_completion_sink(wake_);
    synch::GetAppStopEvt().Subscribe(port_);
}

stop_watch_t::~stop_watch_t() {
    synch::GetAppStopEvt().Unsubscribe(port_);
    try {
        posix::StopSignalHandling();
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("Failed to stop signal handling", e);
    }
}
