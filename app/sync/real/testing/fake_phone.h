// A phone for the tests of phone pairing: given the desktop's invitation it
// derives the channel, sends a join request (valid, or spoilt by the test)
// and checks the desktop's signed welcome as a real phone would. It talks on
// any relay link: one end of a memory pair or the sync server's relay.
//
//   FakePhone phone(invite);
//   ASSERT_TRUE(phone.await_peer(link, deadline));
//   (void)phone.send(link, phone.join("Pixel 8"));
//   auto welcome = phone.receive_welcome(link, deadline);
//   EXPECT_TRUE(phone.check_welcome(*welcome, epoch, record_hash));
#pragma once

#include <algorithm>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/sync/relay/relay_link.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/phone_invite.h"
#include "vorma-sync-core/pairing/phone_msg.h"
#include "vorma-sync-core/phone_code.h"
#include "vorma-sync-core/roster/record.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync::testing {

class FakePhone {
public:
  explicit FakePhone(vorma::sync::PhoneInvite invite, std::uint8_t seed_byte = 0x42)
      : invite_(std::move(invite)),
        channel_(vorma::sync::phone_channel(invite_.secret, invite_.label,
                                            vorma::sync::PhoneChannelEnd::Phone)) {
    vorma::sync::Key32 seed{};
    seed.fill(seed_byte);
    keys_ = vorma::sync::ed25519_key_pair_from_seed(seed);
    device_ = vorma::sync::device_from_keys(keys_.public_key, std::nullopt,
                                            vorma::sync::DeviceRole::Phone)
                  .value();
  }

  const vorma::sync::DeviceRecord& device() const { return device_; }

  // A join request that passes every check of the desktop.
  vorma::sync::PhoneJoin join(std::string name) const {
    const vorma::sync::Signature64 join_sig = vorma::sync::sign_labelled(
        keys_, vorma::sync::HashLabel::Join, vorma::sync::join_message(invite_.group_id, device_));
    const vorma::sync::Mac32 mac = vorma::sync::phone_code_mac(
        invite_.secret, invite_.label, invite_.group_id, keys_.public_key, name);
    return {vorma::sync::to_hex(keys_.public_key), std::move(name), vorma::sync::to_hex(join_sig),
            vorma::sync::to_hex(mac)};
  }

  std::expected<void, std::string> send(RelayLink& link, const vorma::sync::PhoneMsg& message) {
    return send_text(link, vorma::sync::encode_phone_msg(message));
  }
  // Any plaintext, sealed as one frame.
  std::expected<void, std::string> send_text(RelayLink& link, std::string_view text) {
    auto sealed = vorma::sync::seal_frame(
        channel_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!sealed) return std::unexpected(sealed.error().text());
    return link.send_frame(*sealed);
  }

  // Waits for the relay's notice that the desktop is in the room; false on
  // anything else.
  bool await_peer(RelayLink& link, SteadyTime deadline) {
    while (true) {
      RelayReceive got = link.recv(deadline);
      if (std::holds_alternative<RelayPoked>(got)) continue;
      const auto* event = std::get_if<vorma::sync::RelayEvent>(&got);
      return event && std::holds_alternative<vorma::sync::PeerArrived>(*event);
    }
  }

  // The desktop's next message, skipping the relay's peer notice; a text
  // saying what came instead.
  std::expected<vorma::sync::PhoneMsg, std::string> receive(RelayLink& link, SteadyTime deadline) {
    while (true) {
      RelayReceive got = link.recv(deadline);
      if (std::holds_alternative<RelayTimedOut>(got)) return std::unexpected("timed out");
      const auto* event = std::get_if<vorma::sync::RelayEvent>(&got);
      if (!event || std::holds_alternative<vorma::sync::PeerArrived>(*event)) continue;
      if (std::holds_alternative<vorma::sync::RelayEnded>(*event))
        return std::unexpected("link ended");
      auto plain =
          vorma::sync::open_frame(channel_, std::get<vorma::sync::RelayFrame>(*event).bytes);
      if (!plain) return std::unexpected(plain.error().text());
      auto message = vorma::sync::decode_phone_msg(
          std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
      if (!message) return std::unexpected(message.error().text());
      return std::move(*message);
    }
  }

  std::expected<vorma::sync::PhoneWelcome, std::string> receive_welcome(RelayLink& link,
                                                                        SteadyTime deadline) {
    VORMA_ASSIGN_OR_RETURN(auto message, receive(link, deadline));
    const auto* welcome = std::get_if<vorma::sync::PhoneWelcome>(&message);
    if (!welcome) return std::unexpected("not a welcome");
    return *welcome;
  }

  // The reply is 152 bytes: the group, this phone's id, the inviting
  // desktop's id (from its keys), the epoch and hash of the record that
  // added the phone, then the desktop's signature over those 88 bytes.
  std::expected<void, std::string> check_welcome(const vorma::sync::PhoneWelcome& welcome,
                                                 std::uint64_t epoch,
                                                 const vorma::sync::Digest32& record_hash) const {
    auto reply = vorma::sync::parse_hex_array<152>(welcome.reply);
    if (!reply) return std::unexpected("reply: " + reply.error().text());
    vorma::sync::Bytes expected;
    auto append = [&](vorma::sync::ByteView bytes) {
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    };
    append(invite_.group_id);
    append(device_.id.bytes);
    append(vorma::sync::derive_device_id(invite_.ed25519, invite_.x25519).bytes);
    for (int shift = 56; shift >= 0; shift -= 8)
      expected.push_back(static_cast<std::uint8_t>(epoch >> shift));
    append(record_hash);
    if (!std::equal(expected.begin(), expected.end(), reply->begin()))
      return std::unexpected("reply names another group, device or record");
    vorma::sync::Signature64 signature{};
    std::copy(reply->begin() + 88, reply->end(), signature.begin());
    if (!vorma::sync::verify_labelled(invite_.ed25519, vorma::sync::HashLabel::PhoneReply, expected,
                                      signature))
      return std::unexpected("reply signature invalid");
    return {};
  }

private:
  vorma::sync::PhoneInvite invite_;
  vorma::sync::PairChannel channel_;
  vorma::sync::Ed25519KeyPair keys_;
  vorma::sync::DeviceRecord device_;
};

// Hands a shared link (a memory end the test keeps) to a pairing that wants
// its own.
class SharedRelayLink final : public RelayLink {
public:
  explicit SharedRelayLink(std::shared_ptr<RelayLink> link) : link_(std::move(link)) {}
  RelayReceive recv(SteadyTime deadline) override { return link_->recv(deadline); }
  std::expected<void, std::string> send_frame(vorma::sync::ByteView frame) override {
    return link_->send_frame(frame);
  }
  void poke() override { link_->poke(); }
  void close(std::chrono::milliseconds limit) override { link_->close(limit); }

private:
  std::shared_ptr<RelayLink> link_;
};

} // namespace vorma::app::sync::testing
