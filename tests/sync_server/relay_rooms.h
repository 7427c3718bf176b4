// The pairing relay's rooms: each named by a pairing label, seating two
// WebSocket sides, telling both once the second arrives, forwarding binary
// messages between them, and closing both when one leaves or the room's
// time runs out. Everything here runs on the server's one network thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vorma::sync_server {

class RelayRooms {
public:
  explicit RelayRooms(boost::asio::io_context& io) : io_(io) {}
  ~RelayRooms();

  // A room already under this label keeps its sides and restarts its time.
  void open(const std::string& label, std::chrono::milliseconds lifetime);
  // A room that exists and has a free seat.
  bool can_join(const std::string& label) const;
  // Upgrades the connection and seats it; can_join(label) held.
  void join(const std::string& label, boost::beast::tcp_stream stream,
            boost::beast::http::request<boost::beast::http::string_body> upgrade);

  struct Room;

private:
  // Forgets the room when it still stands under its label.
  void end(const std::string& label, const std::shared_ptr<Room>& room);

  boost::asio::io_context& io_;
  std::map<std::string, std::shared_ptr<Room>> rooms_;
};

} // namespace vorma::sync_server
