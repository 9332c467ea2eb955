// The shape of every libzfs iteration (pools, child datasets, snapshots): the library calls a
// callback once per item with a handle that the callback owns; the callback wraps it in its
// handler class and collects it. A failure inside the callback must not cross the library's
// frames: it is captured, the callback returns 1 (the library stops and returns non-zero), and
// the caller raises it once the library has returned.
//
//   SZfsIterationCollector<CZfsHandler> collector;
//   const int result = lib->zfs_iter_children(parent, &CollectZfsHandle, &collector);
//   const auto children = collector.Finish(result, parent_library);
//
// A collector belongs to the thread of its iteration.
#pragma once

#include <exception>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "agents/zfs/libzfs_api.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_handlers.h"

namespace zfssupport {

template <typename Handler>
struct SZfsIterationCollector {
    std::vector<boost::shared_ptr<Handler>> handlers;
    // The failure of the callback that stopped the iteration (a later one replaces it).
    std::exception_ptr captured;

    // Runs `body` (returning the callback's result); a failure is captured and gives 1.
    template <typename Body>
    int Guard(Body&& body) noexcept {
        try {
            return std::forward<Body>(body)();
        } catch (...) {
            captured = std::current_exception();
            return 1;
        }
    }

    // What the iteration gives once the library has returned `result`: the handlers in the
    // order the callback saw them when it is 0; otherwise the captured failure as it was, or the
    // library's error on `library` (ThrowZfsError with an empty context), or exc::runtime_exc_t
    // "Unknown error has occurred.".
    std::vector<boost::shared_ptr<Handler>> Finish(int result, libzfs_handle_t* library) {
        if (result != 0) {
            if (captured) {
                std::rethrow_exception(captured);
            }
            if (HasZfsError(library)) {
                ThrowZfsError(library, "");
            }
            throw exc::runtime_exc_t("Unknown error has occurred.");
        }
        return handlers;
    }
};

// The plain collecting callbacks: wrap the handle and append it; `data` is the collector.
inline int CollectZfsHandle(zfs_handle_t* handle, void* data) {
    auto& collector = *static_cast<SZfsIterationCollector<CZfsHandler>*>(data);
    return collector.Guard([&] {
        collector.handlers.push_back(boost::make_shared<CZfsHandler>(handle));
        return 0;
    });
}

inline int CollectZfsPoolHandle(zpool_handle_t* handle, void* data) {
    auto& collector = *static_cast<SZfsIterationCollector<CZfsPoolHandler>*>(data);
    return collector.Guard([&] {
        collector.handlers.push_back(boost::shared_ptr<CZfsPoolHandler>(new CZfsPoolHandler(handle)));
        return 0;
    });
}

}  // namespace zfssupport
