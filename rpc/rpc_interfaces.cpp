/*
 * Defines the interfaces' destructors and a default FinishCurrentCall that ignores its deadline.
 */
#include "rpc/krpc_session.h"
#include "rpc/session_factory.h"

namespace kavorrpc {

ISessionFactory::~ISessionFactory() = default;

IKRpcSession::~IKRpcSession() = default;

void IKRpcSession::FinishCurrentCall(std::chrono::steady_clock::time_point) {}

}  // namespace kavorrpc
