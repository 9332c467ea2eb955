#include "rpc/client_processor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/held_records.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "network/local_connection.h"
#include "network/net_section.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_reconnect_options.h"
#include "network/network_trottling_ctx.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "network/sock_addr.h"
#include "network/socket_dev.h"
#include "network/socket_ip.h"
#include "network/socket_ip_dev.h"
#include "network/throttled_io_dev.h"
#include "network/unix_socket_stream.h"
#include "rpc/connections_pool_owner.h"
#include "rpc/data_stream.h"
#include "rpc/detail/wire_words.h"
#include "rpc/session_admission.h"
#include "rpc/session_types.h"

namespace kavorrpc {

namespace {

logging::log_section_t& net() {
    return io::net::net_section();
}

int32_t read_int32(const boost::shared_ptr<io::io_dev_t>& device) {
    io::binary_stream_tt stream(device);
    uint8_t bytes[4] = {0, 0, 0, 0};
    io::read_exact(stream, bytes, sizeof bytes);
    return static_cast<int32_t>(detail::decode_u32(bytes));
}

void send_positive_ack(const boost::shared_ptr<io::io_dev_t>& device) {
    io::binary_stream_tt stream(device);
    SendPositiveAck(stream);
}

void send_negative_ack(const boost::shared_ptr<io::io_dev_t>& device, const std::exception& e) {
    io::binary_stream_tt stream(device);
    SendNegativeAck(stream, e.what());
}

// Which connection ids the common-library context knows as transport connections: registered
// for the handler's length.
class registered_connection_id_t {
public:
    explicit registered_connection_id_t(const guid::guid_t& id) : id_(id) {
        CCommonLibCtx::Instance()->RegisterTransportConnectionId(id_);
    }
    ~registered_connection_id_t() {
        try {
            CCommonLibCtx::Instance()->UnregisterTransportConnectionId(id_);
        } catch (const std::exception& e) {
            net().error_with_exception("Failed to unregister transport connection id.", e);
        }
    }
    registered_connection_id_t(const registered_connection_id_t&) = delete;
    registered_connection_id_t& operator=(const registered_connection_id_t&) = delete;

private:
    const guid::guid_t id_;
};

// Puts `value` into `slot`, which `mutex` guards, until released or the scope ends.
template <typename T>
class slot_holder_t {
public:
    slot_holder_t(std::mutex& mutex, boost::shared_ptr<T>& slot, const boost::shared_ptr<T>& value)
        : mutex_(mutex), slot_(slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        slot_ = value;
    }
    ~slot_holder_t() { release(); }
    slot_holder_t(const slot_holder_t&) = delete;
    slot_holder_t& operator=(const slot_holder_t&) = delete;

    void release() const {
        std::lock_guard<std::mutex> lock(mutex_);
        slot_.reset();
    }

private:
    std::mutex& mutex_;
    boost::shared_ptr<T>& slot_;
};

}  // namespace

CClientProcessor::CClientProcessor(boost::shared_ptr<api::CSocketIP> socket,
                                   ISessionFactory::ptr_t session_factory,
                                   boost::shared_ptr<boost::asio::io_context> io_context,
                                   boost::shared_ptr<io::CNetworkTrottlingCtx> throttling,
                                   boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state,
                                   boost::shared_ptr<CAttachersMap> attachers,
                                   server::CConnectionForwarderMap::ptr_t forwarders,
                                   int32_t session_start_timeout_ms,
                                   boost::shared_ptr<logging::held_records_t> held,
                                   boost::shared_ptr<unstarted_log_t> unstarted_log)
    : thread_("Client processor thread (" + socket->GetPeerAddress() + ")"),
      peer_(socket->GetPeerAddress()),
      socket_(std::move(socket)),
      session_factory_(std::move(session_factory)),
      attachers_(std::move(attachers)),
      forwarders_(std::move(forwarders)),
      io_context_(std::move(io_context)),
      throttling_(std::move(throttling)),
      reconnect_state_(std::move(reconnect_state)),
      accepted_descriptor_(socket_->descriptor()),
      held_(std::move(held)),
      unstarted_log_(std::move(unstarted_log)),
      start_(session_start_timeout_ms) {
    if (held_) {
        // A session that starts has its lines, those before it too.
        start_.on_started([held = held_] { held->release(); });
        thread_.HoldRecords(held_);
    }
    thread_.InitProc(&CClientProcessor::ProcessorThreadProc, this);
}

CClientProcessor::~CClientProcessor() {
    finished_.store(true);
    stopping_.store(true);
    {
        const logging::hold_records_scope_t held(held_);
        try {
            logging::trace_fail_t trace(
                net(), "Entering CTcpThread::JoinInfinite() from CClientProcessor::~CClientProcessor()");
            CloseConnection();
            thread_.JoinInfinite();
            trace.close();
        } catch (const std::exception& e) {
            net().error(e.what());
        }
    }
    // It never started a session: its lines are a flood's, or they are counted as one.
    if (held_ && unstarted_log_) {
        unstarted_log_->ended(*held_, peer_, end_);
    } else if (held_) {
        held_->release();
    }
}

void CClientProcessor::FinishCurrentCall(std::chrono::steady_clock::time_point deadline) {
    const logging::hold_records_scope_t held(held_);
    stopping_.store(true);
    IKRpcSession::ptr_t session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = session_;
    }
    if (!session) {
        return;
    }
    try {
        session->FinishCurrentCall(deadline);
    } catch (const std::exception& e) {
        net().error(e.what());
    }
}

void CClientProcessor::Close() {
    const logging::hold_records_scope_t held(held_);
    stopping_.store(true);
    try {
        CloseConnection();
        thread_.JoinInfinite();
    } catch (const std::exception& e) {
        net().error(e.what());
    }
}

void CClientProcessor::Cut() {
    const logging::hold_records_scope_t held(held_);
    try {
        CutConnection();
    } catch (const std::exception& e) {
        net().error(e.what());
    }
}

void CClientProcessor::CloseConnection() {
    thread_.Cancel();
    IKRpcSession::ptr_t session;
    boost::shared_ptr<io::io_dev_t> setup_device;
    boost::shared_ptr<api::CSocketIP> forward_socket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = session_;
        setup_device = setup_device_;
        forward_socket = forward_socket_;
    }
    if (forward_socket) {
        forward_socket->Close();  // ends the read of the target id
    } else if (session && (stopping_.load() || !setup_device)) {
        session->Stop();
    } else if (setup_device) {
        // A read of the set-up, of the session's authentication or of its first command waits on
        // this device; nobody waits for its orderly end, and the cut ends that read at once.
        CutConnection();
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        if (local_listener_ != nullptr) {
            local_listener_->Close();  // ends the wait for the local peer
        }
    }
}

void CClientProcessor::CutConnection() {
    thread_.Cancel();
    boost::shared_ptr<io::io_dev_t> setup_device;
    boost::shared_ptr<io::socket_dev_t> setup_socket;
    boost::shared_ptr<api::CSocketIP> forward_socket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setup_device = setup_device_;
        setup_socket = setup_socket_;
        forward_socket = forward_socket_;
    }
    if (forward_socket) {
        forward_socket->Close();  // ends the read of the target id
    }
    // No orderly end for a connection given up on: a channel's stop exchange, or a TLS close
    // above it, would wait for the very peer that did not start.
    if (const auto channel =
            boost::dynamic_pointer_cast<alglib::reconnect::reconnectable_io_dev_t>(setup_device)) {
        channel->abort();
    }
    if (setup_socket) {
        setup_socket->abort();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (local_listener_ != nullptr) {
        local_listener_->Close();  // ends the wait for the local peer
    }
}

void CClientProcessor::ExpireSessionStart() {
    if (start_.expire()) {
        CutSessionStart(
            format_message(
                "The connection from '%1' did not start a session within %2 ms and is closed (step: %3).",
                peer_, start_.timeout_ms(), start_.current_step()),
            held_, unstarted_log_t::end_t::kExpired);
    }
}

void CClientProcessor::DisplaceSessionStart(const std::string& by, size_t holding,
                                            const boost::shared_ptr<logging::held_records_t>& by_held) {
    if (start_.expire()) {
        CutSessionStart(
            format_message("The connection from '%1' is closed to make room for '%2': %3 connections "
                           "have not started a session yet (step: %4).",
                           peer_, by, holding, start_.current_step()),
            by_held, unstarted_log_t::end_t::kDisplaced);
    }
}

void CClientProcessor::CloseLingeringSessionStart(size_t holding, size_t share) {
    if (start_.expire()) {
        CutSessionStart(
            format_message("The connection from '%1' is closed: its address holds %2 connections that "
                           "have sent nothing for %3 ms, and may hold %4 (step: %5).",
                           peer_, holding, kLingeringAfterMs, share, start_.current_step()),
            held_, unstarted_log_t::end_t::kBeyondShare);
    }
}

void CClientProcessor::ShedSessionStart(size_t reserve, size_t limit) {
    if (start_.expire()) {
        CutSessionStart(
            format_message("The connection from '%1' is closed: the process's descriptors are within %2 of "
                           "its limit of %3 (step: %4).",
                           peer_, reserve, limit, start_.current_step()),
            // One a recount at most, and of the process's own state: it is written as it comes.
            boost::shared_ptr<logging::held_records_t>(), unstarted_log_t::end_t::kReserve);
    }
}

void CClientProcessor::CutSessionStart(const std::string& why,
                                       const boost::shared_ptr<logging::held_records_t>& why_held,
                                       unstarted_log_t::end_t end) {
    end_ = end;
    {
        const logging::hold_records_scope_t held(why_held);
        net().message(why);
    }
    const logging::hold_records_scope_t held(held_);
    try {
        CutConnection();
    } catch (const std::exception& e) {
        net().error(e.what());
    }
}

void CClientProcessor::ReleaseConnection() {
    if (start_.is_expired() && socket_ && socket_->descriptor() >= 0) {
        // A connection given up on before its session type: reset when the socket goes.
        const ::linger option{1, 0};
        ::setsockopt(socket_->descriptor(), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    IKRpcSession::ptr_t session;
    boost::shared_ptr<io::io_dev_t> setup_device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session.swap(session_);
        setup_device = setup_device_;
    }
    // The session's devices close here, in the order they were built on each other, and the
    // set-up device last: a channel's stop exchange may wait for its peer, and the set-up device
    // stays in its slot meanwhile, so that a destructor can still cut it.
    session.reset();
    if (setup_device) {
        io::close_dev_logged(setup_device);
    }
    boost::shared_ptr<io::socket_dev_t> setup_socket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setup_device_.swap(setup_device);
        setup_socket_.swap(setup_socket);
    }
}

bool CClientProcessor::ObserveStart() {
    {
        std::lock_guard<std::mutex> lock(type_mutex_);
        if (!session_type_read_) {
            // Until the session type is read the accepted descriptor is the socket's.
            pollfd entry{accepted_descriptor_, POLLIN, 0};
            // A byte that has arrived counts, read or not: a real client whose processor has not
            // yet been scheduled is not idle, and goes on.
            if (::poll(&entry, 1, 0) > 0) {
                start_.progress();
                return false;
            }
            return !sent_any_.load();
        }
    }
    uint64_t transfers = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (setup_socket_) {
            uint64_t written = 0;
            uint64_t read = 0;
            setup_socket_->GetTransferredBytes(written, read);
            transfers = written + read;
        }
    }
    if (transfers != observed_transfers_) {
        observed_transfers_ = transfers;
        start_.progress();
    }
    return false;
}

int CClientProcessor::ProcessorThreadProc(void* self) {
    auto* const processor = static_cast<CClientProcessor*>(self);
    try {
        processor->Process();
    } catch (const std::exception& e) {
        net().error_with_exception("Kavor RPC client processor thread is broken", e);
    }
    try {
        processor->ReleaseConnection();
    } catch (const std::exception& e) {
        net().error(e.what());
    }
    processor->finished_.store(true);
    return 0;
}

void CClientProcessor::Process() {
    const session_start_t::scope_t current_start(start_);
    try {
        thread_.SetSocket(socket_);
        net().verbose("Client connected...");
        const guid::guid_t type = ReadSessionType();
        if (HandleForwardSession(type) || HandleTransportConnection(type)) {
            return;
        }
        if (HandleLocalSession(type) || HandleRawSocketSession(type) || HandleStreamSession(type)) {
            IKRpcSession::ptr_t session;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                session = session_;
            }
            if (session) {
                start_.step("first command");
                if (!start_.deferred()) {
                    start_.end();
                }
                session->Run();
            }
            return;
        }
        net().verbose("Cannot find appropriate session type guid: [%1]. Closing processing thread.", type);
    } catch (const exc::CCloseTCPConnection&) {
        net().verbose("TCP connection is closed.");
    } catch (const std::exception&) {
        // The expiry closed the connection under a read: its message said why.
        if (start_.is_expired()) {
            net().verbose("TCP connection is closed.");
            return;
        }
        bool had_session = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            had_session = static_cast<bool>(session_);
        }
        // The destructor closed the set-up device under a read: the end it asked for.
        if (stopping_.load() && !had_session) {
            net().verbose("TCP connection is closed.");
            return;
        }
        throw;
    }
}

guid::guid_t CClientProcessor::ReadSessionType() {
    uint8_t bytes[16];
    size_t received = 0;
    while (received < sizeof bytes) {
        thread_.WaitReadable(-1);  // a cancel or a hang-up: exc::CCloseTCPConnection
        std::streamsize count = 0;
        if (socket_->NonBlockingRead(bytes + received, sizeof bytes - received, count) && count > 0) {
            received += static_cast<size_t>(count);
            sent_any_.store(true);
            start_.progress();
        }
    }
    {
        std::lock_guard<std::mutex> lock(type_mutex_);
        session_type_read_ = true;
    }
    return guid::guid_t::FromBytes(bytes, sizeof bytes);
}

guid::guid_t CClientProcessor::ReadGuid(const boost::shared_ptr<io::io_dev_t>& device) {
    io::binary_stream_tt stream(device);
    uint8_t bytes[16];
    io::read_exact(stream, bytes, sizeof bytes);
    return guid::guid_t::FromBytes(bytes, sizeof bytes);
}

boost::shared_ptr<api::CSocketIP> CClientProcessor::TakeSocket() {
    return std::move(socket_);
}

void CClientProcessor::SetSetupDevice(const boost::shared_ptr<io::io_dev_t>& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    setup_device_ = device;
    if (!device) {
        setup_socket_.reset();  // the connection is another's now (or ends with the device)
    }
}

void CClientProcessor::SetSession(const IKRpcSession::ptr_t& session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The session owns the connection now and Stop ends it; the set-up device stays for the
        // expiry until the session has started.
        session_ = session;
    }
    // A stop whose FinishCurrentCall came before the session existed found none to tell: the
    // session is told here, so that it runs no command while its connection closes.
    if (session && stopping_.load()) {
        session->FinishCurrentCall(std::chrono::steady_clock::now());
    }
}

// ---- Handlers ----------------------------------------------------------------------------------

bool CClientProcessor::HandleForwardSession(const guid::guid_t& type) {
    if (!(type == ForwardSessionType())) {
        return false;
    }
    logging::trace_t trace(net(), format_message("[dbg] Received request to forward connection (remote peer "
                                                 "'%1'.).",
                                                 peer_));
    guid::guid_t target_id;
    try {
        const boost::shared_ptr<api::CSocketIP> socket = TakeSocket();
        const slot_holder_t<api::CSocketIP> held(mutex_, forward_socket_, socket);
        const auto device = boost::make_shared<api::CSocketIPDev>(socket);
        start_.step("forward target");
        target_id = ReadGuid(device);
        net().verbose("[dbg] Target ID: %1", target_id);
        server::IConnectionForwarder::ptr_t forwarder;
        try {
            forwarder = forwarders_->Get(target_id);
        } catch (const std::exception& e) {
            send_negative_ack(device, e);
            throw;
        }
        send_positive_ack(device);
        start_.end();  // the connection is the forwarder's from here on
        held.release();
        forwarder->Forward(socket);
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to forward connection. Target ID: %1", target_id.ToAString(), e);
    }
    return true;
}

bool CClientProcessor::HandleTransportConnection(const guid::guid_t& type) {
    int32_t kind = 0;
    if (type == TransportSessionType()) {
        kind = io::io_dev_pool_t::kTransport;
    } else if (type == TrafficControlSessionType()) {
        kind = io::io_dev_pool_t::kTrafficControl;
    } else {
        return false;
    }
    logging::trace_t trace(
        net(),
        format_message("Received request for incoming transport connection (type: %1, remote peer '%2'.).",
                       io::io_dev_pool_t::get_kind_name(kind), peer_));
    try {
        boost::shared_ptr<io::io_dev_t> device = MakeSocketDevice();
        start_.step("connection header");
        const guid::guid_t connection_id = ReadGuid(device);
        registered_connection_id_t registered(connection_id);
        if (TryReattach(device, connection_id)) {
            trace.close();
            return true;
        }
        start_.step("pool id");
        const auto pool = GetTransportConnectionsPool(device);
        start_.step("reserved value");
        ExchangeReservedValue(device);
        start_.step("reconnect options");
        device = MakeReconnectable(device, connection_id);
        device = boost::make_shared<io::CThrottledIoDev>(device, throttling_);
        PushToPool(pool, device, connection_id, kind);
        start_.end();  // the pool's from here on
        SetSetupDevice(nullptr);
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to queue connection to the transport connections pool.", e);
    }
    return true;
}

bool CClientProcessor::HandleLocalSession(const guid::guid_t& type) {
    if (!session_factory_->IsLocalSessionType(type)) {
        return false;
    }
    try {
        net().message("Processing local connection: [%1]", type);
        boost::shared_ptr<io::io_dev_t> device = MakeSocketDevice();
        start_.step("connection header");
        const guid::guid_t connection_id = ReadGuid(device);
        if (TryReattach(device, connection_id)) {
            return true;
        }
        start_.step("local connection");
        SetSetupDevice(nullptr);
        device.reset();  // the TCP connection ends; the session goes on over the local one
        const std::string id_text = connection_id.ToAString();
        net().message("Creating pipe connection: [%1]", id_text);
        const boost::shared_ptr<io::io_dev_t> local = posix::OpenLocalConnectionAsServer(
            posix::MakeLocalSocketPath(id_text), posix::kLocalConnectionTimeoutMs,
            [this](posix::CUnixSocketStream* listener) {
                std::lock_guard<std::mutex> lock(mutex_);
                local_listener_ = listener;
                if (listener != nullptr && stopping_.load()) {
                    listener->Close();  // the destructor came first
                }
            });
        SetSession(session_factory_->CreateLocalSession(local, type, id_text));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to handle local session.", e);
    }
    return true;
}

bool CClientProcessor::HandleRawSocketSession(const guid::guid_t& type) {
    if (!session_factory_->IsRawSocketSessionType(type)) {
        return false;
    }
    try {
        boost::shared_ptr<io::io_dev_t> device = MakeSocketDevice();
        start_.step("connection header");
        const guid::guid_t connection_id = ReadGuid(device);
        registered_connection_id_t registered(connection_id);
        if (TryReattach(device, connection_id)) {
            return true;
        }
        start_.step("reserved value");
        const bool flag = ExchangeReservedValue(device);
        start_.step("reconnect options");
        device = MakeReconnectable(device, connection_id);
        if (session_factory_->IsThrottledSessionType(type)) {
            device = boost::make_shared<io::CThrottledIoDev>(device, throttling_);
        }
        start_.step("session set-up");
        SetSession(session_factory_->CreateRawSocketSession(device, type, peer_, flag));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to handle raw socket session.", e);
    }
    return true;
}

bool CClientProcessor::HandleStreamSession(const guid::guid_t& type) {
    boost::shared_ptr<api::CSocketIP> socket = TakeSocket();
    const boost::shared_ptr<CDataStream> stream = MakeDataStream(std::move(socket), thread_);
    const IKRpcSession::ptr_t session = session_factory_->CreateStreamSession(stream, type);
    if (!session) {
        return false;
    }
    SetSession(session);
    return true;
}

// ---- Steps shared by the handlers --------------------------------------------------------------

boost::shared_ptr<io::io_dev_t> CClientProcessor::MakeSocketDevice() {
    thread_.SetBlockingSocket(*socket_);
    const int descriptor = socket_->Detach();
    boost::shared_ptr<io::socket_dev_t> device;
    try {
        device = boost::make_shared<io::socket_dev_t>(descriptor, io_context_);
    } catch (...) {
        ::close(descriptor);  // a device that failed to adopt it leaves it to us
        throw;
    }
    // The emptied socket would keep its cancellation pipe for the connection's life.
    socket_.reset();
    io::net::SetDefaultKeepAlive(*device->GetSocket());
    io::socket_dev_t::SetNoDelay(device->GetSocket(), false);
    SetSetupDevice(device);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setup_socket_ = device;
    }
    return device;
}

bool CClientProcessor::TryReattach(const boost::shared_ptr<io::io_dev_t>& device,
                                   const guid::guid_t& connection_id) {
    const int32_t flag = read_int32(device);
    if (flag == 0) {
        send_positive_ack(device);
        return false;
    }
    try {
        const boost::shared_ptr<CSocketAttacher> attacher = attachers_->Get(connection_id);
        if (!attacher) {
            throw exc::runtime_exc_t("Unable to reattach connection.");
        }
        send_positive_ack(device);
        start_.end();
        SetSetupDevice(nullptr);  // the channel's from here on
        attacher->Attach(device);
        net().message("Socket connection [%1] was reattached.", connection_id);
        return true;
    } catch (const std::exception& e) {
        send_negative_ack(device, e);
        exc::rethrow_with_trace("Failed to reattach incoming connection.", e);
    }
}

bool CClientProcessor::ExchangeReservedValue(const boost::shared_ptr<io::io_dev_t>& device) {
    read_int32(device);
    const uint8_t zero[4] = {0, 0, 0, 0};
    const uint64_t written = device->write(zero, sizeof zero);
    if (written != sizeof zero) {
        throw exc::runtime_exc_t(
            "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).",
            written, sizeof zero);
    }
    return false;
}

boost::shared_ptr<io::CNetworkReconnectOptions> CClientProcessor::ReceiveReconnectOptions(
    const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        logging::trace_fail_t trace(net(), "Receiving reconnect options...");
        io::binary_stream_tt stream(device);
        const auto options = io::CNetworkReconnectOptions::Deserialize(stream);
        trace.ok_with(format_message("Received reconnect options: %1.", options->ToString()));
        SendPositiveAck(stream);
        return options;
    } catch (const std::exception& e) {
        send_negative_ack(device, e);
        exc::rethrow_with_trace("Failed to receive reconnect options.", e);
    }
}

boost::shared_ptr<io::io_dev_t> CClientProcessor::MakeReconnectable(
    const boost::shared_ptr<io::io_dev_t>& device, const guid::guid_t& connection_id) {
    const auto options = ReceiveReconnectOptions(device);
    if (!options->IsEnabled()) {
        return device;
    }
    boost::shared_ptr<CSocketAttacher> attacher;
    boost::shared_ptr<io::CNetworkReconnectCtx> context;
    try {
        context = boost::make_shared<io::CNetworkReconnectCtx>(options, reconnect_state_);
        attachers_->Purge();
        attacher = attachers_->Create(connection_id, context);
    } catch (const std::exception& e) {
        send_negative_ack(device, e);
        throw;
    }
    send_positive_ack(device);
    const auto channel = boost::make_shared<alglib::reconnect::reconnectable_io_dev_t>(
        device, attacher, context, connection_id.ToAString());
    // The channel may move to a re-attached socket: closing it is what ends its reads.
    SetSetupDevice(channel);
    return channel;
}

boost::shared_ptr<io::io_dev_pool_t> CClientProcessor::GetTransportConnectionsPool(
    const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        const int32_t pool_id = read_int32(device);
        const auto pool = CCommonLibCtx::Instance()->GetConnectionsPool(static_cast<uint32_t>(pool_id));
        send_positive_ack(device);
        return pool;
    } catch (const std::exception& e) {
        send_negative_ack(device, e);
        exc::rethrow_with_trace("Failed to get transport connections pool.", e);
    }
}

void CClientProcessor::PushToPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                                  const boost::shared_ptr<io::io_dev_t>& device,
                                  const guid::guid_t& connection_id, int32_t kind) {
    boost::shared_ptr<io::io_dev_t> pooled = device;
    try {
        const boost::shared_ptr<IConnectionsPoolOwner> owner = ConnectionsPoolOwnerOf(*pool);
        if (owner) {
            pooled = owner->WrapPooledDevice(device);
        }
        pool->add(connection_id, pooled, kind);
        const bool on_pushed = !owner || owner->AcknowledgeOnPushedDevice(pooled);
        send_positive_ack(on_pushed ? device : pooled);
    } catch (const std::exception& e) {
        send_negative_ack(device, e);
        exc::rethrow_with_trace(
            "Failed to push connection into pool. Connection id: [%1]. Connection type: [%2].",
            connection_id.ToAString(), io::io_dev_pool_t::get_kind_name(kind), e);
    }
}

}  // namespace kavorrpc
