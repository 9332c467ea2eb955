// The service's method handlers: one free function per remote method of the invoke
// dispatcher's table (service/invoke/service_mtl_invoke_dispatcher.h), which maps the method
// names, without regard to case, onto them:
//
//   wrap::CInvokeOutputArgsBuilder out;
//   handlers::HandleGetVersion(in, out);   // out: version = "1.0.0.0"
//
// Every handler but HandleGetVersion catches its own failures: it ends with the output
// "succeeded" true, or logs "Failed to ... due to: %N" to the section "tpx" and writes
// "errorMessage" (the failure text) and "succeeded" false, so that no failure reaches the
// dispatcher. Handlers keep no state and are called from several sessions at once.
#pragma once

#include "mtl/invoke_input_args.h"
#include "mtl/invoke_output_args_builder.h"

namespace handlers {

void HandleGetVersion(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleCreateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleCreateTemporaryShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleRemoveShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleGetShareInfo(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleCanCreateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleUpdateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleEnumShares(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleRestoreFromBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleRemoveAllShares(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleCreateBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleEnumBackups(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleRemoveBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleGetBackupInfo(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleFindMinSnapshotSequenceNumber(const wrap::CInvokeInputArgs& in,
                                         wrap::CInvokeOutputArgsBuilder& out);
void HandleEnumSessions(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleBackupShareToLoop(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleSetDorvexAuthClient(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleEnumStoredCertificates(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleGetLastCertificate(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleRescanRequired(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);
void HandleDeleteSnapshot(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out);

}  // namespace handlers
