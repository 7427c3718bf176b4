// A Boost.Asio io_context run on a thread of its own for the length of a
// test, as the runtime's workers run the application's.
//
//   IoThread io;
//   auto server = start_callback_server(io.context(), "state");
#pragma once

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vorma::app::auth::testing {

class IoThread {
public:
  IoThread() : thread_([this] { io_.run(); }) {}
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;
  // Everything served on it must be gone by now (servers, responders).
  ~IoThread() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  boost::asio::io_context& context() { return io_; }

private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  std::thread thread_;
};

} // namespace vorma::app::auth::testing
