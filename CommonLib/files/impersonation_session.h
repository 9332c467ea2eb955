// util::stub_impersonation_session_t: the session a file-system function holds while it acts on
// a path, made by util::create_impersonation_session. On a platform with impersonation the
// session would act for the client for its lifetime; here it does nothing, it only marks the
// places where that would happen:
//
//   const auto session = util::create_impersonation_session();
//   boost::filesystem::remove(path);
#pragma once

#include <boost/shared_ptr.hpp>

namespace util {

class stub_impersonation_session_t {
public:
    stub_impersonation_session_t() = default;
    stub_impersonation_session_t(const stub_impersonation_session_t&) = delete;
    stub_impersonation_session_t& operator=(const stub_impersonation_session_t&) = delete;
};

// A new session; never fails beyond memory exhaustion.
boost::shared_ptr<stub_impersonation_session_t> create_impersonation_session();

}  // namespace util
