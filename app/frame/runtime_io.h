// The runtime's Boost.Asio io_context, for a service that runs its own
// sockets and timers on the runtime's workers (an idle connection then holds
// no thread). Kept apart from runtime.h so that Asio stays out of the many
// files that only spawn tasks.
//
//   boost::asio::local::stream_protocol::acceptor acceptor(runtime_io_context(runtime));
#pragma once

#include <boost/asio/io_context.hpp>

namespace vorma::app {

class Runtime;

// The io_context the runtime's workers run; it lives as long as the runtime.
boost::asio::io_context& runtime_io_context(Runtime& runtime);

} // namespace vorma::app
