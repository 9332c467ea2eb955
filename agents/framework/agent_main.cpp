#include "agents/framework/agent_main.h"

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/program_options.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/logging/system_info.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/singleton_manager.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/app_term_timer.h"
#include "agents/framework/run_command.h"
#include "agents/framework/std_io_interaction.h"
#include "agents/framework/stop_app_trigger_sink.h"
#include "agents/framework/ungraceful_term_performer.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace {

namespace po = boost::program_options;

constexpr uint64_t kGracePeriodSeconds = 30;
constexpr uint64_t kDefaultLogMaxSize = 15728640;
constexpr uint32_t kDefaultLogMaxAgesNum = 10;
constexpr uint64_t kDefaultIdleTimeout = 180;

po::options_description option_table() {
    po::options_description options("Options", 80, 40);
    options.add_options()("help,h", "Display this message.")("version,v", "Display component version")(
        "fipsMode", "Enable FIPS mode")("log,l",
                                        po::value<std::string>()->default_value(
                                            posix::GetDefaultLogPath(agent_profile_t::kDefaultLogFileName)),
                                        "Log file name")(
        "logMaxSize", po::value<uint64_t>()->default_value(kDefaultLogMaxSize), "Maximum size of log")(
        "logMaxAgesNum", po::value<uint32_t>()->default_value(kDefaultLogMaxAgesNum),
        "Maximum ages number of log")("idleTimeout",
                                      po::value<uint64_t>()->default_value(kDefaultIdleTimeout),
                                      "Auto-termination timeout if the agent is idle (seconds)")(
        "config,c", po::value<std::string>()->default_value(agent_profile_t::kDefaultConfigPath),
        "Configuration file")("cryptoProviderDir", po::value<std::string>(), "Crypto provider search path")(
        "cryptoProviderConfig", po::value<std::string>(), "Config for crypto providers");
    return options;
}

std::string value_or_empty(const po::variables_map& options, const char* name) {
    return options.count(name) != 0 ? options[name].as<std::string>() : std::string();
}

}  // namespace

int agent_main(int argc, char** argv, const agent_startup_t& startup) {
    try {
        CUngracefulTermPerformer guard(kGracePeriodSeconds, synch::GetAppStopEvt());
        return RunAgent(argc, argv, startup);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

int RunAgent(int argc, char** argv, const agent_startup_t& startup) {
    const po::options_description options = option_table();
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    po::notify(values);
    if (values.count("help") != 0) {
        std::cout << options;
        return 1;
    }
    if (values.count("version") != 0) {
        std::cout << util::get_product_version() << std::endl;
        return 1;
    }

    InitAgentLogging(values);
    program_log().message(std::string(84, '='));
    logging::log_system_info(agent_profile_t::kTitle);

    const auto singletons = std::make_shared<util::CSingletonManagerHolder>();
    posix::EnableCoreDumps();
    // A closed standard output then fails the write (errno 32) instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (values.count("fipsMode") != 0) {
        crypto::openssl::SetCryptoProvider(value_or_empty(values, "cryptoProviderDir"),
                                           value_or_empty(values, "cryptoProviderConfig"));
        crypto::openssl::EnableFipsMode();
    }
    const std::shared_ptr<void> prepared = startup.prepare ? startup.prepare() : std::shared_ptr<void>();

    synch::CStopEvt& stop = synch::GetAppStopEvt();
    const auto port = boost::make_shared<synch::completion_port_t>();
    stop.Subscribe(port);
    static const uint64_t idle_timeout = values["idleTimeout"].as<uint64_t>();
    const auto timer = std::make_shared<CAppTermTimer>(idle_timeout, stop);
    const std::shared_ptr<KAVOR_AGENT_CLASS> agent = KAVOR_AGENT_CLASS::Create(timer);
    const std::shared_ptr<interaction::CBaseMtlCommandsDispatcher> dispatcher =
        startup.create_dispatcher(agent);

    interaction::RunStdIoInteraction(dispatcher, agent, port);
    WaitForAppShutdown(port);
    return 0;
}

void InitAgentLogging(const po::variables_map& options) {
    const std::string path = util::str_trim(options["log"].as<std::string>(), "\"");
    logging::init_log_with_flags(path, false, false, true, false);
    logging::set_log_file_limits(options["logMaxSize"].as<uint64_t>(),
                                 options["logMaxAgesNum"].as<uint32_t>());
}

void WaitForAppShutdown(const boost::shared_ptr<synch::completion_port_t>& port) {
    try {
        const auto mutex = std::make_shared<std::mutex>();
        const auto condition = std::make_shared<std::condition_variable>();
        port->attach_completion_sink(boost::make_shared<CStopAppTriggerSink>(mutex, condition));
        std::unique_lock<std::mutex> lock(*mutex);
        condition->wait(lock, [] { return synch::GetAppStopEvt().IsSignalled(); });
    } catch (const std::exception& e) {
        program_log().error_with_exception("Failed to wait on application shutdown.", e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
