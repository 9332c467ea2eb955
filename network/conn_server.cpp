#include "network/conn_server.h"

#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/close_dev.h"

namespace io {

CConnServer::CWorker::CWorker(boost::shared_ptr<io_dev_t> device, Handler handler, uint32_t stop_timeout_ms)
    : device_(device),
      close_device_(std::move(device)),
      handler_(std::move(handler)),
      stop_timeout_ms_(stop_timeout_ms) {
    thread_ =
        boost::make_shared<synch::thread_t>([this](void*) { Run(); }, nullptr, "Connection server handler");
}

CConnServer::CWorker::~CWorker() {
    if (thread_) {
        try {
            thread_->join(static_cast<int>(std::min<uint32_t>(stop_timeout_ms_, INT32_MAX)));
        } catch (const std::exception& e) {
            logging::general_section().error_with_exception(
                "Failed to stop connection server worker in %1 ms", stop_timeout_ms_, e);
        }
    }
    // A thread still running is waited for here: the time-out decides when the failure is
    // reported, not how long the stop takes.
    thread_.reset();
    handler_ = nullptr;
    close_dev_quietly(close_device_);
}

void CConnServer::CWorker::Run() {
    try {
        if (handler_) {
            try {
                handler_(device_);
            } catch (const std::exception& e) {
                logging::general_section().error_with_exception("Failed to handle server connection", e);
            }
        }
        try {
            close_dev(device_);
        } catch (const std::exception& e) {
            logging::general_section().error_with_exception("Failed to finish server connection handling", e);
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Thread finished with errors", e);
    }
}

CConnServer::CConnServer(std::unique_ptr<IAccepter> accepter, Handler handler)
    : accepter_(std::move(accepter)), handler_(std::move(handler)) {
    Start();
}

CConnServer::~CConnServer() {
    stopping_ = true;
    try {
        if (accepter_) {
            accepter_->Stop();
        }
        if (thread_) {
            thread_->join(static_cast<int>(std::min<uint32_t>(stop_timeout_ms_, INT32_MAX)));
        }
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Unable to stop connection server", e);
    }
    // Releasing the thread waits for it without limit; only then may the workers go, since the
    // server thread changes their list.
    thread_.reset();
    workers_.clear();
    handler_ = nullptr;
    accepter_.reset();
}

void CConnServer::Start() {
    logging::trace_t trace(logging::general_section(), "Starting connection server.");
    if (!accepter_) {
        throw exc::runtime_exc_t("Connection accepter cannot be null");
    }
    thread_ = boost::make_shared<synch::thread_t>([this](void*) { RunServer(); }, nullptr,
                                                  "Connection server thread");
    trace.ok();
}

void CConnServer::Stop() {
    stopping_ = true;
    accepter_->Stop();
    if (thread_) {
        thread_->join(static_cast<int>(std::min<uint32_t>(stop_timeout_ms_, INT32_MAX)));
    }
    workers_.clear();
}

bool CConnServer::IsRunning() const {
    return thread_ && thread_->is_running();
}

void CConnServer::RunServer() {
    try {
        while (!stopping_) {
            try {
                accepter_->Accept([this](boost::shared_ptr<io_dev_t> device) { OnAccepted(device); });
            } catch (const std::exception& e) {
                if (!stopping_) {
                    logging::general_section().error_with_exception("Failed to accept connection", e);
                }
                return;
            }
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Thread finished with errors", e);
    }
}

void CConnServer::OnAccepted(const boost::shared_ptr<io_dev_t>& device) {
    workers_.erase(
        std::remove_if(workers_.begin(), workers_.end(),
                       [](const std::unique_ptr<CWorker>& worker) { return !worker->IsRunning(); }),
        workers_.end());
    if (device) {
        AddWorker(device);
    }
}

void CConnServer::AddWorker(const boost::shared_ptr<io_dev_t>& device) {
    auto worker = std::make_unique<CWorker>(device, handler_, stop_timeout_ms_);
    workers_.push_back(std::move(worker));
}

}  // namespace io
