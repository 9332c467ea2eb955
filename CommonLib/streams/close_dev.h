// Closing devices by their owners. A stream never closes its device; the owner ends the channel
// with one of these before letting go of it:
//
//   io::close_dev(dev);            // throws what close throws; dev is empty afterwards
//   io::close_dev_quietly(dev);    // clean-up: a failure is logged, dev is always emptied
//   io::close_dev_logged(dev);     // never throws, dev itself is left as it is
//
// A device without the close capability (io::closeable_dev_t, closeable_dev.h) is not an
// error: an information line "IO device does not support close method. Type: [<type>]" is
// written on the "dmn" section, <type> being the std::type_info name of the declared device
// type D ("N2io8io_dev_tE" for io::io_dev_t), and the reference is kept.
//
// Any thread may close a device it holds; the functions take no lock of their own.
#pragma once

#include <exception>
#include <typeinfo>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"

namespace io {

namespace detail {
// Writes the "does not support close method" line for the type name. Never throws.
void log_close_not_supported(const char* type_name) noexcept;
// logging::log_exception(e) / logging::log_exception("Failed to close I/O device", e).
void log_close_failure(const std::exception& e) noexcept;
void log_close_failure_logged(const std::exception& e) noexcept;
}  // namespace detail

// Empty `dev`: nothing. A closeable device: close() once while an extra reference keeps it
// alive, then `dev` is emptied; when close() throws, the exception propagates and `dev` keeps
// its reference. Any other device: the "dmn" line above, `dev` kept.
template <typename D>
void close_dev(boost::shared_ptr<D>& dev) {
    if (!dev) {
        return;
    }
    closeable_dev_t* closeable = dynamic_cast<closeable_dev_t*>(dev.get());
    if (closeable == nullptr) {
        detail::log_close_not_supported(typeid(D).name());
        return;
    }
    const boost::shared_ptr<D> keep = dev;
    closeable->close();
    dev.reset();
}

// The clean-up form for a holder that goes away: close_dev when `holder` is set, a
// std::exception written as an error line on the general section, then `holder` emptied.
// Never throws a std::exception.
template <typename D>
void close_dev_quietly(boost::shared_ptr<D>& holder) noexcept {
    if (holder) {
        try {
            close_dev(holder);
        } catch (const std::exception& e) {
            detail::log_close_failure(e);
        }
    }
    holder.reset();
}

// Closes through a copy of `dev` and never throws; `dev` is not changed. The copy is closed
// with close_dev and then handed to close_dev_quietly, so a device without the close
// capability is reported twice, and a close() that throws is tried a second time (that
// failure logged by close_dev_quietly) before the first failure is written as the error lines
// "Failed to close I/O device" and the exception text.
template <typename D>
void close_dev_logged(const boost::shared_ptr<D>& dev) noexcept {
    boost::shared_ptr<D> holder = dev;
    struct quiet_guard_t {
        boost::shared_ptr<D>& held;
        ~quiet_guard_t() { close_dev_quietly(held); }
    };
    try {
        quiet_guard_t guard{holder};
        close_dev(holder);
    } catch (const std::exception& e) {
        detail::log_close_failure_logged(e);
    }
}

}  // namespace io
