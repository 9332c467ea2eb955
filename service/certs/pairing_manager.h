// The pairing of command-server clients by connection token. lin::IPairingManager is the
// pairing implementation; mtl::server::CMtlPairingManager hands it to the session factory.
// The service's implementation, CDummyPairingManager, refuses every token (10), so clients are
// trusted only through the certificates installed with the command line:
//
//   auto pairing = boost::make_shared<mtl::server::CMtlPairingManager>(
//       boost::make_shared<CDummyPairingManager>());
//   pairing->VerifyConnectionToken(token);   // 10
//
// Safe for concurrent calls (the dummy keeps no state).
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "mtl/server/mtl_pairing_manager.h"

namespace lin {

// What an implementation reports of its pairing state; the service's keeps none.
struct SPairingState {
    uint8_t bytes[16] = {};
};

class IPairingManager {
public:
    virtual ~IPairingManager() = default;
    // Prepares the pairing state.
    virtual void Initialize() = 0;
    virtual void RegisterTokenClient(const std::string& token, const std::string& display_name,
                                     const std::string& certificate_pem) = 0;
    virtual SPairingState GetPairingState() = 0;
    // 10 refused, 11 accepted, 12 another token required.
    virtual int32_t VerifyConnectionToken(const std::string& token) = 0;
    // Drops the pairing state.
    virtual void Reset() = 0;
};

}  // namespace lin

class CDummyPairingManager : public lin::IPairingManager {
public:
    void Initialize() override {}
    void RegisterTokenClient(const std::string&, const std::string&, const std::string&) override {}
    lin::SPairingState GetPairingState() override { return lin::SPairingState(); }
    int32_t VerifyConnectionToken(const std::string&) override {
        return mtl::server::IMtlPairingManager::kTokenRefused;
    }
    void Reset() override {}
};

namespace mtl {
namespace server {

class CMtlPairingManager : public IMtlPairingManager {
public:
    explicit CMtlPairingManager(boost::shared_ptr<lin::IPairingManager> inner) : inner_(std::move(inner)) {}

    void RegisterTokenClient(const std::string& token, const std::string& display_name,
                             const std::string& certificate_pem) override {
        inner_->RegisterTokenClient(token, display_name, certificate_pem);
    }
    int32_t VerifyConnectionToken(const std::string& token) override {
        return inner_->VerifyConnectionToken(token);
    }

private:
    const boost::shared_ptr<lin::IPairingManager> inner_;
};

}  // namespace server
}  // namespace mtl
