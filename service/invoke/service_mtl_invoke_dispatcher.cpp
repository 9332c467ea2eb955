#include "service/invoke/service_mtl_invoke_dispatcher.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/peer_text.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/credential_methods.h"
#include "service/handlers/handlers.h"

namespace mtl {

CServiceMtlInvokeDispatcher::CServiceMtlInvokeDispatcher() {
    RegisterMethod(L"GetVersion", handlers::HandleGetVersion);
    RegisterMethod(L"CreateShare", handlers::HandleCreateShare);
    RegisterMethod(L"CreateTemporaryShare", handlers::HandleCreateTemporaryShare);
    RegisterMethod(L"RemoveShare", handlers::HandleRemoveShare);
    RegisterMethod(L"GetShareInfo", handlers::HandleGetShareInfo);
    RegisterMethod(L"CanCreateShare", handlers::HandleCanCreateShare);
    RegisterMethod(L"UpdateShare", handlers::HandleUpdateShare);
    RegisterMethod(L"EnumShares", handlers::HandleEnumShares);
    RegisterMethod(L"RestoreFromBackup", handlers::HandleRestoreFromBackup);
    RegisterMethod(L"RemoveAllShares", handlers::HandleRemoveAllShares);
    RegisterMethod(L"CreateBackup", handlers::HandleCreateBackup);
    RegisterMethod(L"EnumBackups", handlers::HandleEnumBackups);
    RegisterMethod(L"RemoveBackup", handlers::HandleRemoveBackup);
    RegisterMethod(L"GetBackupInfo", handlers::HandleGetBackupInfo);
    RegisterMethod(L"FindMinSnapshotSequenceNumber", handlers::HandleFindMinSnapshotSequenceNumber);
    RegisterMethod(L"EnumSessions", handlers::HandleEnumSessions);
    RegisterMethod(L"BackupShareToLoop", handlers::HandleBackupShareToLoop);
    RegisterMethod(L"SetDorvexAuthClient", handlers::HandleSetDorvexAuthClient);
    RegisterMethod(L"EnumStoredCertificates", handlers::HandleEnumStoredCertificates);
    RegisterMethod(L"GetLastCertificate", handlers::HandleGetLastCertificate);
    RegisterMethod(L"RescanRequired", handlers::HandleRescanRequired);
    RegisterMethod(L"DeleteSnapshot", handlers::HandleDeleteSnapshot);
}

void CServiceMtlInvokeDispatcher::RegisterMethod(const std::wstring& name, handler_t handler) {
    methods_[name] = std::move(handler);
}

void CServiceMtlInvokeDispatcher::RegisterBinaryMethod(const std::wstring& name, binary_handler_t handler) {
    binary_methods_[name] = std::move(handler);
}

std::vector<std::wstring> CServiceMtlInvokeDispatcher::MethodNames() const {
    std::vector<std::wstring> names;
    names.reserve(methods_.size());
    for (const auto& entry : methods_) {
        names.push_back(entry.first);
    }
    return names;
}

bool CServiceMtlInvokeDispatcher::IsMethodRegistered(const std::wstring& name) const {
    return methods_.find(name) != methods_.end() || binary_methods_.find(name) != binary_methods_.end();
}

bool CServiceMtlInvokeDispatcher::Invoke(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                                         wrap::CInvokeOutputArgsBuilder& out) {
    const auto found = methods_.find(method);
    if (found == methods_.end()) {
        return false;
    }
    found->second(in, out);
    return true;
}

bool CServiceMtlInvokeDispatcher::InvokeWithBinary(const std::wstring& method,
                                                   const wrap::CInvokeInputArgs& in,
                                                   const blob_ptr_t& in_blob,
                                                   wrap::CInvokeOutputArgsBuilder& out,
                                                   const blob_ptr_t& out_blob) {
    const auto found = binary_methods_.find(method);
    if (found == binary_methods_.end()) {
        return false;
    }
    found->second(in, in_blob, out, out_blob);
    return true;
}

void CServiceMtlInvokeDispatcher::InvokePrivileged(const std::wstring& method, const wrap::CInvokeInputArgs&,
                                                   wrap::CInvokeOutputArgsBuilder&) {
    throw exc::runtime_exc_t("Method [%1] not found", util::peer_text(util::wide_to_utf8_nothrow(method)));
}

void CServiceMtlInvokeDispatcher::OnEnter(const std::wstring& method, const std::wstring& input) {
    logging::log_section_t& log = logging::rpc_section();
    log.verbose("");
    log.verbose("[SoapEnter] " + util::peer_text(util::wide_to_utf8_nothrow(method)) + ":" +
                util::escaped_peer_lines(util::wide_to_utf8_nothrow(MaskInvokeArgsText(method, input))));
}

void CServiceMtlInvokeDispatcher::OnExit(const std::wstring& method, const std::wstring& output) {
    std::string text = util::wide_to_utf8_nothrow(output);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.resize(text.size() - 2);
    }
    logging::rpc_section().verbose("[SoapExit] " + util::peer_text(util::wide_to_utf8_nothrow(method)) + ":" +
                                   util::escaped_peer_lines(text));
}

void CServiceMtlInvokeDispatcher::OnFailure(const std::wstring& method, const std::wstring&,
                                            const std::exception& e) {
    logging::rpc_section().error_with_exception(
        "RPC method call has failed (" + util::peer_text(util::wide_to_utf8_nothrow(method)) + ").", e);
}

bool CServiceMtlInvokeDispatcher::IsCredentialMethod(const std::wstring& name) {
    return mtl::IsCredentialMethod(name);
}

}  // namespace mtl
