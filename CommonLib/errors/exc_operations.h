// Free operations on any standard exception: read its texts and trace information, and copy
// it for another thread. Log and protocol boundaries use these on what they catch.
//
//   catch (const std::exception& e) {
//       result.exception = exc::get_what_with_trace_info(e);
//       pending_ = exc::clone_exception(e);   // raised later with pending_->raise()
//   }
//
// All are safe in any thread; they touch only the given exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exc_filter.h"

namespace exc {

// what(); for an exc::exc_base_t with non-empty trace info followed by "\n" and
// trace_info_t::to_text(). The text a failed command result carries.
std::string get_what_with_trace_info(const std::exception& e);

// The constructing thread's id of an exc::exc_base_t; 0 for any other exception. Never throws.
uint64_t get_thread_id(const std::exception& e) noexcept;

// A heap copy: clone() of an exc::exc_base_t; for any other exception a new
// exc::runtime_exc_t whose one message line is what() (code 0).
boost::shared_ptr<exc_base_t> clone_exception(const std::exception& e);

// clone_exception, then apply_filter on the copy with the filter's message filter; the
// caught exception is unchanged. Holders without a filter leave the copy unfiltered.
boost::shared_ptr<exc_base_t> clone_exception_filtered(const exc_filter_t& filter, const std::exception& e);

// Whether the exception carries at least one trace event with `id`; always false for an
// exception that is not an exc::exc_base_t.
bool has_trace_event(int id, const std::exception& e);

}  // namespace exc
