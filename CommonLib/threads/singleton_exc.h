// The failures of the singleton manager (util::CSingletonManager), each its own class so a
// caller can tell "this singleton was never created" from "the manager is not there":
//
//   util::CSingletonManagerIsNotInitializedExc  "Singleton manager is not initialized" and
//                                               "Singleton manager is locked for initializion"
//   util::CSingletonIsNotInitializedExc         "Singleton is not created. Type: [%1]"
//
// Both are exc::exc_base_t with one message line. Their clone and raise keep the class, so a
// handler for the specific class also catches a copy raised through a base reference.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace util {

class CSingletonIsNotInitializedExc : public exc::exc_base_t {
public:
    // One message line.
    explicit CSingletonIsNotInitializedExc(const std::string& message);
    CSingletonIsNotInitializedExc(const CSingletonIsNotInitializedExc&) = default;
    CSingletonIsNotInitializedExc& operator=(const CSingletonIsNotInitializedExc&) = default;
    ~CSingletonIsNotInitializedExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CSingletonIsNotInitializedExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

class CSingletonManagerIsNotInitializedExc : public exc::exc_base_t {
public:
    // One message line.
    explicit CSingletonManagerIsNotInitializedExc(const std::string& message);
    CSingletonManagerIsNotInitializedExc(const CSingletonManagerIsNotInitializedExc&) = default;
    CSingletonManagerIsNotInitializedExc& operator=(const CSingletonManagerIsNotInitializedExc&) = default;
    ~CSingletonManagerIsNotInitializedExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CSingletonManagerIsNotInitializedExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace util
