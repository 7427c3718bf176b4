// A mailbox client for tests that only open the engine: the engine keeps it,
// and every call fails with "unused".
//
//   setup.make_mailbox = [] { return std::make_shared<UnusedMailbox>(); };
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sync/mailbox/mailbox.h"

namespace vorma::app::sync::testing {

// Answers each mailbox call with the same error value, built anew by one private helper, so no
// call touches storage or the network. It holds no state: calls may come in any order, and one
// instance can be shared through the pointer a test hands out. A test that does reach the mailbox
// gets a failure whose text is "unused", not an empty listing or a false success that could hide
// the call. The parameters are unnamed because nothing reads them.
class UnusedMailbox final : public Mailbox {
  using Group = vorma::sync::GroupId;
  using Keys = vorma::sync::DeviceKeys;
  // Returning the bare std::unexpected lets one helper serve both MailboxStatus and each
  // MailboxResult, since it converts to whichever the caller returns.
  static std::unexpected<MailboxError> unused() {
    return std::unexpected(MailboxError::other("unused"));
  }

public:
  MailboxStatus create_group(const Group&, const vorma::sync::RosterRecord&, bool) override {
    return unused();
  }
  MailboxStatus append_roster_record(const Group&, const Keys&,
                                     const vorma::sync::RosterRecord&) override {
    return unused();
  }
  MailboxResult<std::vector<vorma::sync::RosterRecord>> fetch_roster(const Group&, const Keys&,
                                                                     std::uint64_t) override {
    return unused();
  }
  MailboxStatus send_message(const Group&, const Keys&, const vorma::sync::EnvelopeHeader&,
                             vorma::sync::ByteView) override {
    return unused();
  }
  MailboxResult<InboxListing> list_inbox(const Group&, const Keys&) override { return unused(); }
  MailboxResult<vorma::sync::Bytes> fetch_message(const Group&, const Keys&,
                                                  const MessageId&) override {
    return unused();
  }
  MailboxResult<std::unique_ptr<vorma::sync::ByteReader>> open_message(const Group&, const Keys&,
                                                                       const MessageId&) override {
    return unused();
  }
  MailboxStatus ack_message(const Group&, const Keys&, const MessageId&) override {
    return unused();
  }
  MailboxResult<std::string> create_pairing(const Group&, const Keys&) override { return unused(); }
  MailboxStatus delete_group(const Group&, const Keys&) override { return unused(); }
};

} // namespace vorma::app::sync::testing
