#include "agents/framework/std_io_interaction.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/std_streams.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {
namespace {

const char kName[] = "StdIoInteraction";

// The lines of one answer, gathered so that the answer and the next prompt go out in one write.
class answer_lines_t : public mtl::CMTLStream {
public:
    std::string ReadMessage() override { throw exc::runtime_exc_t("%1: an answer is not read.", kName); }
    void WriteMessage(const std::string& text) override { text_.append(text).push_back('\n'); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

CStdIoInteraction::CStdIoInteraction(std::shared_ptr<CBaseMtlCommandsDispatcher> dispatcher,
                                     std::shared_ptr<CBaseAgent> agent,
                                     boost::shared_ptr<synch::completion_port_t> termination_port)
    : agent_(std::move(agent)), port_(std::move(termination_port)), dispatcher_(std::move(dispatcher)) {
    try {
        io::SetUnbufferedStdio();
        const auto stdio = boost::make_shared<posix::CAsyncPipe>(STDIN_FILENO, STDOUT_FILENO);
        stream_ = boost::make_shared<CMTLPipeStream>(stdio, stdio, port_);
        stream_->WriteMessage("PID: " + util::to_string(static_cast<long>(::getpid())));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create %1.", kName, e);
    }
}

CStdIoInteraction::~CStdIoInteraction() {
    dispatcher_.reset();
    port_.reset();
    stream_.reset();
    agent_.reset();
}

bool CStdIoInteraction::IsStopped() const {
    return port_->is_completed();
}

void CStdIoInteraction::Run() {
    try {
        run_loop();
    } catch (const posix::errno_exc_t& e) {
        const int code = e.get_error_code();
        if (code == ECONNRESET || code == EPIPE) {
            framework_log().warning_with_exception("%1: pipe error.", kName, e);
        } else {
            framework_log().error_with_exception("%1: terminated with errno [%2].", kName, code, e);
        }
        throw;
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: terminated.", kName, e);
        throw;
    }
}

void CStdIoInteraction::run_loop() {
    const mtl::CMtlFeatureSet::ptr_t features = mtl::CMtlFeatureSet::CreateLocal();
    if (!dispatcher_) {
        throw exc::runtime_exc_t("%1: MTL command dispatcher is not assigned.", kName);
    }
    if (port_->is_completed()) {
        return;
    }
    stream_->WriteMessage(">");
    for (;;) {
        const mtl::CMTLCommand::ptr_t command = mtl::CMTLCommand::Create(*features, *stream_);
        framework_log().message("Received MTLCommand: [%1]", command->ToString());
        if (port_->is_completed()) {
            break;
        }
        mtl::CMTLCommandResult::ptr_t result = dispatcher_->Dispatch(command);
        if (!result) {
            result = mtl::CMTLCommandResult::CreateFailed(exc::runtime_exc_t(
                "%1: No result for command [%2.%3].", kName, command->GetClass(), command->GetMethod()));
        }
        // The caller may read the log once it has the answer.
        if (const boost::shared_ptr<logging::log_t> log = logging::log_t::instance()) {
            log->write_out();
        }
        answer_lines_t answer;
        answer.WriteMessage("Invoke");
        result->Write(*features, answer);
        // The prompt of the next pass goes with the answer, unless the loop ends here.
        const bool ending = port_->is_completed();
        if (!ending) {
            answer.WriteMessage(">");
        }
        stream_->WriteLines(answer.text());
        if (ending) {
            break;
        }
    }
}

void RunStdIoInteraction(std::shared_ptr<CBaseMtlCommandsDispatcher> dispatcher,
                         std::shared_ptr<CBaseAgent> agent,
                         boost::shared_ptr<synch::completion_port_t> termination_port) {
    static std::atomic<bool> has_run{false};
    if (has_run.exchange(true)) {
        throw exc::runtime_exc_t("%1 has already been run.", kName);
    }
    framework_log().message("Starting %1", kName);
    CStdIoInteraction loop(std::move(dispatcher), std::move(agent), std::move(termination_port));
    loop.Run();
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
