// crypto::CRuntimeKeyStore: the process's in-memory store of the key sets it has at hand, looked
// up by key set id, with its crypto processing policies. Nothing of it is written to disk. The
// common-library context creates one when it is created and hands it out:
//
//   boost::shared_ptr<crypto::CRuntimeKeyStore> store = CCommonLibCtx::Instance()->GetRuntimeKeyStore();
//
// So far the store is empty: the key sets, their ids and the policies, with the operations on
// them, come with the key-set types.
//
// Thread-safety: every operation holds the store's recursive mutex from start to end, so an
// operation may call another on the same thread.
#pragma once

#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace crypto {

class CRuntimeKeyStore : private boost::noncopyable {
public:
    // An empty store (Boost's thread-resource error when the mutex cannot be made).
    CRuntimeKeyStore() = default;

private:
    mutable boost::recursive_mutex mutex_;
};

}  // namespace crypto
