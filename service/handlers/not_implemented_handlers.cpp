// Handlers not written yet: each answers "succeeded" false with the text of exc::CNotImplExc
// as "errorMessage". A handler moves out of this file into its own when it is written.
#include "CommonLib/errors/not_impl_exc.h"
#include "service/handlers/handlers.h"
#include "service/tpx_section.h"

namespace handlers {

namespace {

void answer_not_implemented(const char* handler, wrap::CInvokeOutputArgsBuilder& out) {
    const exc::CNotImplExc e(handler);
    service::tpx_section().error_with_exception("Failed to run the method handler", e);
    out.SetMultibyte("errorMessage", e.what());
    out.SetBool("succeeded", false);
}

}  // namespace

void HandleCreateShare(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleCreateShare", out);
}

void HandleCreateTemporaryShare(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleCreateTemporaryShare", out);
}

void HandleRemoveShare(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleRemoveShare", out);
}

void HandleGetShareInfo(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleGetShareInfo", out);
}

void HandleCanCreateShare(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleCanCreateShare", out);
}

void HandleUpdateShare(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleUpdateShare", out);
}

void HandleEnumShares(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleEnumShares", out);
}

void HandleRestoreFromBackup(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleRestoreFromBackup", out);
}

void HandleRemoveAllShares(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleRemoveAllShares", out);
}

void HandleCreateBackup(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleCreateBackup", out);
}

void HandleEnumBackups(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleEnumBackups", out);
}

void HandleRemoveBackup(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleRemoveBackup", out);
}

void HandleGetBackupInfo(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleGetBackupInfo", out);
}

void HandleFindMinSnapshotSequenceNumber(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleFindMinSnapshotSequenceNumber", out);
}

void HandleEnumSessions(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleEnumSessions", out);
}

void HandleBackupShareToLoop(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleBackupShareToLoop", out);
}

void HandleSetDorvexAuthClient(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleSetDorvexAuthClient", out);
}

void HandleEnumStoredCertificates(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleEnumStoredCertificates", out);
}

void HandleGetLastCertificate(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleGetLastCertificate", out);
}

void HandleRescanRequired(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleRescanRequired", out);
}

void HandleDeleteSnapshot(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    answer_not_implemented("HandleDeleteSnapshot", out);
}

}  // namespace handlers
