#include "scheduler/job_clock.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/make_shared.hpp>

namespace schedulerlib {
namespace {

class system_job_timer_t : public job_timer_t {
public:
    explicit system_job_timer_t(boost::asio::io_context& io) : io_(io), timer_(io) {}

    void async_wait_until(steady_time_t expiry, handler_t handler) override {
        // expires_at ends a pending wait with operation_aborted.
        timer_.expires_at(expiry);
        timer_.async_wait(std::move(handler));
    }

    void cancel() override {
        // The asio timer is not safe across threads: its cancel runs on the io context's thread.
        // A cancel still queued when the io context stops is dropped with it, as is the wait.
        boost::asio::post(io_, [this] { timer_.cancel(); });
    }

private:
    boost::asio::io_context& io_;
    boost::asio::steady_timer timer_;
};

class system_job_clock_t : public job_clock_t {
public:
    time_t wall_now() const override { return ::time(nullptr); }
    steady_time_t steady_now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<job_timer_t> make_timer(boost::asio::io_context& io) override {
        return std::unique_ptr<job_timer_t>(new system_job_timer_t(io));
    }
};

}  // namespace

const boost::shared_ptr<job_clock_t>& system_job_clock() {
    static const boost::shared_ptr<job_clock_t>* const clock =
        new boost::shared_ptr<job_clock_t>(boost::make_shared<system_job_clock_t>());
    return *clock;
}

}  // namespace schedulerlib
