// The client of the sync server's mailbox: the group's roster chain and the
// sealed messages devices leave for each other until they are collected and
// acknowledged. Every call blocks on the calling thread and answers its
// result or a `MailboxError`; all but group creation are signed with this
// device's key.
//
//   auto listing = mailbox.list_inbox(group, keys);
//   if (!listing) return fail(sync_error_text(listing.error()));
//   for (const Listed& entry : listing->entries) ...
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorma-sync-core/byte_reader.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/roster/record.h"

namespace vorma::app::sync {

using MessageId = std::array<std::uint8_t, 16>;

// The server answered with a status outside 200..299 (`Server`), or the call
// failed otherwise (`Other`: the transfer library's text, a failed body read,
// "response too large", "unreadable response: " and the reason).
struct MailboxError {
  enum class Kind : std::uint8_t { Server, Other };
  Kind kind = Kind::Other;
  std::optional<std::uint64_t> tip_epoch{}; // Server
  std::string code{};                       // Server: the server's error code
  std::uint16_t status = 0;                 // Server
  std::string text{};                       // Other

  static MailboxError server(std::uint16_t status, std::string code,
                             std::optional<std::uint64_t> tip_epoch = std::nullopt) {
    return {
        .kind = Kind::Server, .tip_epoch = tip_epoch, .code = std::move(code), .status = status};
  }
  static MailboxError other(std::string text) {
    return {.kind = Kind::Other, .text = std::move(text)};
  }
  bool is_server(std::string_view server_code) const {
    return kind == Kind::Server && code == server_code;
  }
  friend bool operator==(const MailboxError&, const MailboxError&) = default;
};

template <class T> using MailboxResult = std::expected<T, MailboxError>;
using MailboxStatus = MailboxResult<void>;

// "sync server error {status} {code}" or "sync network error: {text}".
std::string sync_error_text(const MailboxError& error);

// One message waiting in this device's inbox.
struct Listed {
  MessageId message_id{};
  vorma::sync::DeviceId sender;
  std::uint64_t size = 0;
  friend bool operator==(const Listed&, const Listed&) = default;
};

struct InboxListing {
  std::vector<Listed> entries;   // in the server's order
  bool companion_active = false; // a phone companion is connected to the server
};

class Mailbox {
public:
  virtual ~Mailbox() = default;

  // Not signed: the group does not exist yet.
  virtual MailboxStatus create_group(const vorma::sync::GroupId& group,
                                     const vorma::sync::RosterRecord& genesis, bool first) = 0;
  virtual MailboxStatus append_roster_record(const vorma::sync::GroupId& group,
                                             const vorma::sync::DeviceKeys& identity,
                                             const vorma::sync::RosterRecord& record) = 0;
  // The records after epoch `after`, in the server's order, unchecked.
  virtual MailboxResult<std::vector<vorma::sync::RosterRecord>>
  fetch_roster(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               std::uint64_t after) = 0;
  // Announces the header, then uploads the body unless the server has it.
  virtual MailboxStatus send_message(const vorma::sync::GroupId& group,
                                     const vorma::sync::DeviceKeys& identity,
                                     const vorma::sync::EnvelopeHeader& header,
                                     vorma::sync::ByteView body) = 0;
  virtual MailboxResult<InboxListing> list_inbox(const vorma::sync::GroupId& group,
                                                 const vorma::sync::DeviceKeys& identity) = 0;
  // The whole sealed envelope.
  virtual MailboxResult<vorma::sync::Bytes> fetch_message(const vorma::sync::GroupId& group,
                                                          const vorma::sync::DeviceKeys& identity,
                                                          const MessageId& message) = 0;
  // The sealed envelope as a stream; it ends after the call's limit.
  virtual MailboxResult<std::unique_ptr<vorma::sync::ByteReader>>
  open_message(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               const MessageId& message) = 0;
  virtual MailboxStatus ack_message(const vorma::sync::GroupId& group,
                                    const vorma::sync::DeviceKeys& identity,
                                    const MessageId& message) = 0;
  // A fresh pairing label for the group's relay room.
  virtual MailboxResult<std::string> create_pairing(const vorma::sync::GroupId& group,
                                                    const vorma::sync::DeviceKeys& identity) = 0;
  // "not_found" counts as done.
  virtual MailboxStatus delete_group(const vorma::sync::GroupId& group,
                                     const vorma::sync::DeviceKeys& identity) = 0;
};

} // namespace vorma::app::sync
