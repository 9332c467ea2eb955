#include "service/handlers/handler_clock.h"

#include <utility>

namespace handlers {
namespace {

clock_function_t& current_clock() {
    static clock_function_t* const current = new clock_function_t();
    return *current;
}

}  // namespace

util::CDateTime handler_now() {
    const clock_function_t& current = current_clock();
    return current ? current() : util::CDateTime::Now();
}

void set_handler_clock(clock_function_t clock_function) {
    current_clock() = std::move(clock_function);
}

}  // namespace handlers
