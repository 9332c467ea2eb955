// kavorrpc::ConnectTyped: the client connection set-up (client_connection.h) for a session type
// named by a tag, in five forms:
//
//   auto record = kavorrpc::ConnectTyped<kavorrpc::aux_session_1_tag_t>(context, targets, throttling,
//                                                                       nullptr, reconnect, 0);
//   kavorrpc::STargetEndpoint reached;
//   auto device = kavorrpc::ConnectTyped<kavorrpc::mtl_session_tag_t>(context, targets, reached,
//                                                                     throttling, nullptr, reconnect);
//
// - record form: the SClientConnection of OpenClientConnection; for a tag whose
//   kRecordThroughDevice is set it is built from OpenClientDevice instead (device, connected target
//   and type; peer in this process always false);
// - device form with type: OpenClientDevice as it is;
// - device form: the final type dropped;
// - device form of type 0: connection type 0, the final type dropped.
#pragma once

#include "rpc/client_connection.h"
#include "rpc/session_types.h"

namespace kavorrpc {

// A session-type tag: its GUID, and how its record form is built.
template <guid::guid_t (*Type)(), bool RecordThroughDevice = false>
struct session_tag_t {
    static constexpr bool kRecordThroughDevice = RecordThroughDevice;
    static guid::guid_t session_type() { return Type(); }
};

using mtl_session_tag_t = session_tag_t<&MtlSessionType>;
using aux_session_1_tag_t = session_tag_t<&AuxSessionType1>;
using aux_session_2_tag_t = session_tag_t<&AuxSessionType2>;
using aux_session_3_tag_t = session_tag_t<&AuxSessionType3>;
using aux_session_4_tag_t = session_tag_t<&AuxSessionType4>;
using aux_session_5_tag_t = session_tag_t<&AuxSessionType5>;
using aux_session_6_tag_t = session_tag_t<&AuxSessionType6>;
using aux_session_7_tag_t = session_tag_t<&AuxSessionType7>;
using aux_session_8_tag_t = session_tag_t<&AuxSessionType8>;
using aux_session_9_tag_t = session_tag_t<&AuxSessionType9, true>;
using aux_session_10_tag_t = session_tag_t<&AuxSessionType10, true>;
using aux_session_11_tag_t = session_tag_t<&AuxSessionType11>;
using aux_session_12_tag_t = session_tag_t<&AuxSessionType12>;

// Device form with type.
template <typename Tag>
boost::shared_ptr<io::io_dev_t> ConnectTyped(
    const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
    STargetEndpoint& connected_target, const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
    const reconnect_ctx_ptr_t& reconnect, int connection_type, int& final_connection_type) {
    return OpenClientDevice(context, targets, connected_target, throttling, preparer, Tag::session_type(),
                            reconnect, connection_type, final_connection_type);
}

// Device form.
template <typename Tag>
boost::shared_ptr<io::io_dev_t> ConnectTyped(const io_context_ptr_t& context,
                                             const STargetEndpoint::list_t& targets,
                                             STargetEndpoint& connected_target,
                                             const throttling_ctx_ptr_t& throttling,
                                             const preparer_ptr_t& preparer,
                                             const reconnect_ctx_ptr_t& reconnect, int connection_type) {
    int final_type = 0;
    return ConnectTyped<Tag>(context, targets, connected_target, throttling, preparer, reconnect,
                             connection_type, final_type);
}

// Device form of type 0.
template <typename Tag>
boost::shared_ptr<io::io_dev_t> ConnectTyped(const io_context_ptr_t& context,
                                             const STargetEndpoint::list_t& targets,
                                             STargetEndpoint& connected_target,
                                             const throttling_ctx_ptr_t& throttling,
                                             const preparer_ptr_t& preparer,
                                             const reconnect_ctx_ptr_t& reconnect) {
    return ConnectTyped<Tag>(context, targets, connected_target, throttling, preparer, reconnect, 0);
}

// Record form (through the device form when the tag says so).
template <typename Tag>
SClientConnection ConnectTyped(const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
                               const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
                               const reconnect_ctx_ptr_t& reconnect, int connection_type) {
    if constexpr (Tag::kRecordThroughDevice) {
        SClientConnection record;
        record.device = ConnectTyped<Tag>(context, targets, record.connected_target, throttling, preparer,
                                          reconnect, connection_type, record.connection_type);
        return record;
    } else {
        return OpenClientConnection(context, targets, throttling, preparer, Tag::session_type(), reconnect,
                                    connection_type);
    }
}

}  // namespace kavorrpc
