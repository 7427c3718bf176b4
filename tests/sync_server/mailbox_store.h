// The group mailboxes of the local sync server: each group's roster chain, the
// sealed messages waiting for their recipients, the seen request nonces, and
// the signed-request checks, answering one request at a time. No network code
// lives here: the HTTP layer hands in a parsed request and sends the answer.
//
//   MailboxStore store;
//   MailboxAnswer answer = store.handle({"POST", "/v1/groups", {}, body});
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::sync_server {

struct MailboxRequest {
  std::string method; // "GET", "POST", "PUT", "DELETE"
  std::string target; // path with its query, exactly as sent
  HeaderList headers; // names as sent; looked up without regard to case
  std::string body;
};

struct MailboxAnswer {
  int status = 200;
  std::string content_type = "application/json";
  HeaderList headers;
  std::string body;
};

// A pairing room asked for by a group member; the store only names it.
using OpenRoom = std::function<void(const std::string& label)>;

class MailboxStore {
public:
  explicit MailboxStore(OpenRoom open_room = {});

  MailboxAnswer handle(const MailboxRequest& request);

  // The server's clock: the wall clock plus the offset a test set.
  std::int64_t now_ms() const;
  void set_clock_offset_ms(std::int64_t offset) { clock_offset_ms_ = offset; }

  // Puts a record at its epoch (replacing what is there) or at the end of an
  // existing group's roster, unchecked; false for an unknown group.
  bool put_roster_record(const sync::GroupId& group, const sync::RosterRecord& record);
  void set_companion_active(const sync::GroupId& group, bool active);
  // The next valid roster append is answered as accepted but set aside,
  // unappended; putting it back later places it at its epoch, over whatever
  // record another device appended there meanwhile: a fork of two validly
  // signed records. False when nothing is set aside.
  void set_aside_next_roster_append();
  bool put_back_roster_append();
  std::optional<std::vector<sync::RosterRecord>> roster(const sync::GroupId& group) const;
  std::vector<WaitingMessage> waiting_for(const sync::GroupId& group,
                                          const sync::DeviceId& recipient) const;

private:
  struct Message {
    sync::EnvelopeHeader header;
    std::string header_bytes; // the signed header as announced
    std::optional<std::string> body;
    std::vector<sync::DeviceId> pending; // recipients that have not acknowledged it
  };
  struct Group {
    sync::Roster roster;
    bool companion_active = false;
    std::vector<std::pair<MessageId, Message>> messages; // in announce order
  };
  struct Signed {
    Group& group;
    sync::DeviceId device;
  };

  MailboxAnswer create_group(const MailboxRequest& request);
  MailboxAnswer route_group(const MailboxRequest& request, std::string_view rest);
  std::variant<Signed, MailboxAnswer> authenticate(const MailboxRequest& request,
                                                   std::string_view group_hex);
  MailboxAnswer append_roster(Group& group, const MailboxRequest& request);
  MailboxAnswer list_roster(const Group& group, std::string_view query);
  MailboxAnswer announce(Signed who, const MailboxRequest& request);
  MailboxAnswer upload_body(Signed who, std::string_view id_hex, const std::string& body);
  MailboxAnswer list_inbox(Signed who) const;
  MailboxAnswer fetch_message(Signed who, std::string_view id_hex) const;
  MailboxAnswer ack_message(Signed who, std::string_view id_hex);
  MailboxAnswer open_pairing();
  void forget_old_nonces(std::int64_t now);

  mutable std::mutex mutex_;
  OpenRoom open_room_;
  std::atomic<std::int64_t> clock_offset_ms_{0};
  std::map<sync::GroupId, Group> groups_;
  std::map<std::string, std::int64_t> nonces_; // nonce -> server time it was seen
  bool set_aside_next_ = false;
  std::optional<sync::RosterRecord> set_aside_;
};

// "0123456789ABCDEFGHJKMNPQRSTVWXYZ", 8 characters from the system's random source.
std::string random_pair_label();

} // namespace vorma::sync_server
