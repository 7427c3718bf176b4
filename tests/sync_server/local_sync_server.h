// A sync server for tests on 127.0.0.1 (a random port or a given one): the
// group mailbox and the pairing relay as the desktop expects them, with hooks
// that let a test skew the clock, hold or replace answers, fork a roster and
// watch what arrived. Every hook is safe to call from any thread.
//
//   vorma::sync_server::LocalSyncServer server;
//   auto mailbox = make_http_mailbox({.address = server.base(), .tls_required = false});
//   server.answer_next("GET", "/v1/groups/", 1, {.status = 502, .body = "bad gateway"});
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorma-sync-core/roster/record.h"

namespace vorma::sync_server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using MessageId = std::array<std::uint8_t, 16>;

// One message as a recipient's inbox sees it.
struct WaitingMessage {
  MessageId message_id{};
  sync::DeviceId sender;
  std::uint64_t size = 0; // the whole sealed envelope: header and body
  bool complete = false;  // the body has been uploaded
};

inline constexpr std::chrono::milliseconds kDefaultRoomLifetime{600'000};

// An answer sent in place of the real one.
struct CannedAnswer {
  int status = 500;
  std::string body;
  HeaderList headers;
};

struct LoggedRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::size_t body_size = 0;
};

struct RelayVisit {
  std::string label;
  std::string user_agent;
};

class LocalSyncServer {
public:
  // Port 0 takes a free one. Throws when the port cannot be bound.
  explicit LocalSyncServer(int port = 0);
  ~LocalSyncServer();
  LocalSyncServer(const LocalSyncServer&) = delete;
  LocalSyncServer& operator=(const LocalSyncServer&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}"
  std::string base() const;

  // The server's clock runs this far ahead of the wall clock (behind when negative).
  void set_clock_offset(std::chrono::milliseconds offset);
  std::int64_t server_ms() const;

  // Requests whose method matches and whose target starts with the prefix
  // wait, unanswered, until the hold is released.
  void hold(std::string method, std::string target_prefix);
  void release(const std::string& method, const std::string& target_prefix);
  // Waits (up to `within`) until at least `count` requests are held.
  bool wait_held(std::size_t count, std::chrono::milliseconds within) const;

  // The next `count` requests matching method and prefix get `answer`.
  void answer_next(std::string method, std::string target_prefix, std::size_t count,
                   CannedAnswer answer);

  // Puts a record into a group's roster without any check: at its epoch,
  // replacing the record there, or at the end. False for an unknown group.
  bool put_roster_record(const sync::GroupId& group, const sync::RosterRecord& record);
  // The next valid roster append of any group is answered as accepted but
  // set aside, unappended; putting it back places it at its epoch over what
  // another device appended there since (false when nothing was set aside).
  // With two devices appending in turn, that makes a fork of two validly
  // signed records, which no test outside the devices' keys could sign.
  void set_aside_next_roster_append();
  bool put_back_roster_append();
  // Inbox listings of the group then carry X-Vorma-Companion-Active: 1.
  void set_companion_active(const sync::GroupId& group, bool active);

  // Opens relay room `label` (a phone invitation's) that ends after `lifetime`.
  void open_room(const std::string& label,
                 std::chrono::milliseconds lifetime = kDefaultRoomLifetime);
  // The lifetime of the rooms that pairing requests open from now on.
  void set_room_lifetime(std::chrono::milliseconds lifetime);

  std::vector<LoggedRequest> requests() const;
  std::vector<RelayVisit> relay_visits() const;
  std::optional<std::vector<sync::RosterRecord>> roster(const sync::GroupId& group) const;
  std::vector<WaitingMessage> waiting_for(const sync::GroupId& group,
                                          const sync::DeviceId& recipient) const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace vorma::sync_server
