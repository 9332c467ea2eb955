#include "CommonLib/streams/cout_multiplexor.h"

#include <exception>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/predefined_sections.h"

namespace io {
namespace {

// The kind of WriteNotification that is an asynchronous notification, and its prefix.
constexpr int kAsyncNotification = 2;
const char* const kAsyncNotificationPrefix = "--asyncNtf:";

uint64_t identity_of(const boost::shared_ptr<IStdInOutRedirector>& redirector) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(redirector.get()));
}

}  // namespace

void CCoutMultiplexor::Register(const boost::shared_ptr<IStdInOutRedirector>& redirector) {
    const uint64_t identity = identity_of(redirector);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    logging::cli_section().message("Registering stdin/stdout redirector: '%1'.", identity);
    const boost::shared_ptr<SInOutRec> record = boost::make_shared<SInOutRec>();
    record->redirector = redirector;
    records_[identity] = record;
}

void CCoutMultiplexor::Unregister(const boost::shared_ptr<IStdInOutRedirector>& redirector) {
    const uint64_t identity = identity_of(redirector);
    logging::cli_section().message("Removing stdin/stdout redirector: '%1'.", identity);
    boost::shared_ptr<SInOutRec> record;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto it = records_.find(identity);
        if (it == records_.end()) {
            return;
        }
        record = it->second;
    }
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->redirector.reset();
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = records_.find(identity);
    if (it != records_.end() && it->second == record) {
        records_.erase(it);
    }
}

void CCoutMultiplexor::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!records_.empty()) {
        logging::cli_section().message("Clearing collection of cout multiplexors.");
        records_.clear();
    }
}

void CCoutMultiplexor::Write(const std::string& text, bool log_if_unwritten) noexcept {
    try {
        std::vector<boost::shared_ptr<SInOutRec>> records;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            records.reserve(records_.size());
            for (const auto& entry : records_) {
                records.push_back(entry.second);
            }
        }
        for (const boost::shared_ptr<SInOutRec>& record : records) {
            try {
                std::lock_guard<std::mutex> lock(record->mutex);
                if (record->redirector) {
                    record->redirector->WriteMessage(text);
                    log_if_unwritten = false;
                }
            } catch (const std::exception& e) {
                log_if_unwritten = false;
                logging::cli_section().warning("Cannot write message:\n%1\n... over redirector. Error: [%2]",
                                               text, e.what());
            }
        }
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (log_if_unwritten) {
            logging::cli_section().error(
                "Redirectors are empty. Writing message to log:\n%1\n ...end of message", text);
        }
    } catch (const std::exception&) {
        // The message is lost; writers never see the failure.
    }
}

void CCoutMultiplexor::WriteError(const std::string& text) noexcept {
    try {
        Write("--err:\n" + text + "\n:err--", true);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void CCoutMultiplexor::WriteNotification(const std::string& text, int kind) noexcept {
    try {
        Write(FormatNotification(text, kind), false);
    } catch (const std::exception&) {
        // Dropped, as an unwritten notification is.
    }
}

std::string CCoutMultiplexor::FormatNotification(const std::string& text, int kind) {
    return kind == kAsyncNotification ? kAsyncNotificationPrefix + text : text;
}

void CCoutMultiplexor::WriteNamedNotification(const std::string& name, const std::string& text) noexcept {
    try {
        Write(kAsyncNotificationPrefix + ("--named_wn:" + name + ":" + text), false);
    } catch (const std::exception&) {
        // Dropped.
    }
}

}  // namespace io
