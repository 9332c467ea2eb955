// CCommonLibCtx: the process-wide context of the common library. It owns the library's shared
// services; so far the standard-output multiplexor through which the logging layer's print
// functions pass their error texts:
//
//   CCommonLibCtx::Instance()->GetCoutMultiplexor()->WriteError(text);
//
// Created on first use and kept to the very end of the process, so code running at exit can
// still reach it.
#pragma once

#include <boost/shared_ptr.hpp>

namespace io {
class CCoutMultiplexor;
}  // namespace io

class CCommonLibCtx {
public:
    CCommonLibCtx(const CCommonLibCtx&) = delete;
    CCommonLibCtx& operator=(const CCommonLibCtx&) = delete;
    // Clears the multiplexor (its redirectors are removed); a std::exception there is logged
    // as an error on the general section.
    ~CCommonLibCtx();

    // The process-wide context; the first call constructs it. Thread-safe.
    static boost::shared_ptr<CCommonLibCtx> Instance();

    // The context's multiplexor; never changes after construction, read without a lock.
    boost::shared_ptr<io::CCoutMultiplexor> GetCoutMultiplexor() const { return cout_multiplexor_; }

private:
    CCommonLibCtx();

    boost::shared_ptr<io::CCoutMultiplexor> cout_multiplexor_;
};
