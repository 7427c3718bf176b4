#include "app/sync/real/phone_pairing.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/pairing/attempt_waits.h"
#include "app/sync/pairing/pairing_outcome.h"
#include "app/sync/pairing/pairing_slot.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/check_pair_label.h"
#include "vorma-sync-core/pairing/message_text.h"
#include "vorma-sync-core/phone_code.h"
#include "vorma-sync-core/phone_reply.h"
#include "vorma-sync-core/roster/record.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {

namespace vs = vorma::sync;
using vs::PairingFailure;
using vs::PairingFailureKind;

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::size_t kNameLimit = 64;

template <class T> using Step = std::expected<T, PairingFailure>;

std::unexpected<PairingFailure> failed(PairingFailureKind kind, std::string text = {}) {
  return std::unexpected(PairingFailure{kind, std::move(text)});
}

std::unexpected<PairingFailure> broken(std::string text) {
  return failed(PairingFailureKind::Broken, std::move(text));
}

std::unexpected<PairingFailure> broken_by(const vs::SyncCoreError& error) {
  return std::unexpected(vs::core_error_to_failure(error));
}

// The phone and the user only ever see the QR's own expiry.
PairingFailure as_shown(PairingFailure failure) {
  if (failure.kind == PairingFailureKind::Expired) failure.kind = PairingFailureKind::QrExpired;
  return failure;
}

// A group-side step that throws fails like any other, with a text that says so.
template <class Work> auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("sync: pairing step failed: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("sync: pairing step failed: unknown error"));
  }
}

// The first `limit` Unicode characters of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
    if (starts_character && seen++ == limit) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

// Texts of failures that pass: the network, a server answer 5xx or 429, a
// roster that moved under the add.
bool worth_retrying(std::string_view text) {
  constexpr std::string_view server = "sync server error ";
  if (text.starts_with("sync network error")) return true;
  if (text.starts_with(server)) {
    const std::string_view status = text.substr(server.size());
    return status.starts_with("5") || status.starts_with("429");
  }
  return text == kDeviceListKeptChanging;
}

vs::ByteView text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PairingFailure relay_end(const vs::RelayEnded& end) {
  return {end.expired ? PairingFailureKind::Expired : PairingFailureKind::Cancelled};
}

// What one relay event from the phone says: a message, or how the pairing
// ends. An abort needs no reason: the phone gave up.
Step<vs::PhoneMsg> read_phone_msg(vs::PairChannel& channel, vs::RelayEvent event) {
  if (std::holds_alternative<vs::PeerArrived>(event)) return broken("unexpected peer signal");
  if (const auto* end = std::get_if<vs::RelayEnded>(&event))
    return std::unexpected(relay_end(*end));
  auto plain = vs::open_frame(channel, std::get<vs::RelayFrame>(event).bytes);
  if (!plain) return broken_by(plain.error());
  auto message = vs::decode_phone_msg(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!message) return broken("codec error");
  if (std::holds_alternative<vs::PairingAbort>(*message))
    return failed(PairingFailureKind::Cancelled);
  return std::move(*message);
}

struct AcceptedJoin {
  std::string name;
  vs::DeviceRecord phone;
  vs::Signature64 join_sig{};
  std::string fingerprint;
};

// The phone's join request, checked field by field in a fixed order so each
// refusal names its first fault.
Step<AcceptedJoin> check_phone_join(const vs::PhoneJoin& join, const vs::PhoneInvite& invite,
                                    std::string_view label) {
  const std::size_t characters = vs::scalar_value_count(join.name);
  if (characters == 0) return broken_by(vs::pairing_error("name missing"));
  if (characters > kNameLimit) return broken_by(vs::pairing_error("name too long"));
  auto key = vs::parse_key_hex(join.ed25519);
  if (!key) return broken_by(key.error());
  auto phone = vs::device_from_keys(*key, std::nullopt, vs::DeviceRole::Phone);
  if (!phone) return broken_by(phone.error());
  auto join_sig = vs::parse_hex_array<64>(join.join_sig);
  if (!join_sig) return broken_by(join_sig.error());
  if (auto ok = vs::verify_labelled(*key, vs::HashLabel::Join,
                                    vs::join_message(invite.group_id, *phone), *join_sig);
      !ok)
    return broken_by(ok.error());
  auto mac = vs::parse_key_hex(join.mac);
  if (!mac) return broken_by(mac.error());
  if (auto ok = vs::check_phone_code(invite.secret, label, invite.group_id, *key, join.name, *mac);
      !ok)
    return broken_by(ok.error());
  return AcceptedJoin{join.name, *phone, *join_sig, vs::phone_code_digits(*mac)};
}

// One pairing from the open link to its outcome; the channel lives and is
// wiped with this object.
class PhoneAttempt {
public:
  PhoneAttempt(const PhonePairingStart& start, RelayLink& link)
      : start_(start), slot_(*start.slot), link_(link) {}

  PairingOutcome run() {
    auto context = guarded([&] { return start_.group->load_pairing_context(*start_.engine); });
    if (!context) return broken(context.error());
    if (auto ok = vs::check_pair_label(start_.label); !ok) return broken_by(ok.error());
    channel_ = vs::phone_channel(start_.invite.secret, start_.label, vs::PhoneChannelEnd::Desktop);

    auto join = wait_for_phone();
    if (!join) {
      if (slot_.answer().get() == kPairingCancel)
        (void)send_phone_msg(*channel_, link_, vs::PairingAbort{"cancelled"});
      return std::unexpected(join.error());
    }

    slot_.set_view(start_.ticket, PairingView::finishing());
    const std::string display_name = first_characters(context->own_profile.name, kNameLimit);
    const SteadyTime add_deadline =
        std::min(start_.qr_deadline, std::chrono::steady_clock::now() + start_.timings.window);
    auto added = add_phone(*join, add_deadline);
    Step<void> welcomed =
        added ? welcome(*join, *added, display_name) : std::unexpected(added.error());
    if (welcomed) {
      drain_relay(link_, start_.timings.drain);
      return {};
    }
    settle(join->phone.id);
    return std::unexpected(welcomed.error());
  }

private:
  // The phone's arrival, its join request and the user's confirmation, all
  // under the QR deadline and the user's cancel.
  Step<AcceptedJoin> wait_for_phone() {
    AttemptWaits waits(link_, slot_.answer(), start_.qr_deadline);
    while (true) {
      VORMA_ASSIGN_OR_RETURN(auto event, waits.next_event());
      if (std::holds_alternative<vs::PeerArrived>(event)) break;
      if (const auto* end = std::get_if<vs::RelayEnded>(&event))
        return std::unexpected(relay_end(*end));
      return broken("frame before the peer arrived");
    }

    VORMA_ASSIGN_OR_RETURN(auto event, waits.next_event());
    VORMA_ASSIGN_OR_RETURN(auto message, read_phone_msg(*channel_, std::move(event)));
    const auto* join = std::get_if<vs::PhoneJoin>(&message);
    if (!join) return broken_by(vs::pairing_error("unexpected message"));
    auto accepted = check_phone_join(*join, start_.invite, start_.label);
    if (!accepted) return accepted;

    slot_.set_view(start_.ticket,
                   PairingView::awaiting_confirm(accepted->fingerprint, accepted->name));
    VORMA_ASSIGN_OR_RETURN(auto confirmed, waits.next_event_or_confirm());
    if (confirmed) {
      VORMA_TRY(read_phone_msg(*channel_, std::move(*confirmed)));
      return broken("unexpected message");
    }
    return accepted;
  }

  // Adds the phone to the roster, retrying the failures that pass until the
  // add deadline; a late cancel is seen at the next back-off.
  Step<CompanionAdded> add_phone(const AcceptedJoin& join, SteadyTime add_deadline) {
    auto watching = slot_.late_cancel().watch([this] { link_.poke(); });
    std::chrono::milliseconds wait = start_.timings.first_wait;
    while (true) {
      auto added = guarded([&] {
        return start_.group->add_companion(*start_.engine, join.name, join.phone, join.join_sig);
      });
      if (added) return *added;
      const std::string& text = added.error();
      if (text == kDeviceLimitSentence) return failed(PairingFailureKind::Refused, text);
      if (!worth_retrying(text) || std::chrono::steady_clock::now() >= add_deadline)
        return broken(text);
      log::warn(kTarget, "sync: phone_add_retry err={}", text);
      VORMA_TRY(back_off(wait, add_deadline));
      wait = std::min(wait * 2, start_.timings.longest_wait);
    }
  }

  // Sleeps `wait` (never past the add deadline) unless the user cancels late
  // or the phone says anything.
  Step<void> back_off(std::chrono::milliseconds wait, SteadyTime add_deadline) {
    if (start_.timings.on_back_off) start_.timings.on_back_off(wait);
    const SteadyTime until = std::min(add_deadline, std::chrono::steady_clock::now() + wait);
    while (true) {
      if (slot_.late_cancel().get() == 1) return failed(PairingFailureKind::Cancelled);
      RelayReceive got = link_.recv(until);
      if (std::holds_alternative<RelayTimedOut>(got)) return {};
      auto* event = std::get_if<vs::RelayEvent>(&got);
      if (!event) continue; // poked: look at the late cancel again
      VORMA_TRY(read_phone_msg(*channel_, std::move(*event)));
      return broken("unexpected message");
    }
  }

  Step<void> welcome(const AcceptedJoin& join, const CompanionAdded& added,
                     const std::string& display_name) {
    const vs::DeviceKeys& keys = start_.engine->keys();
    const vs::PhoneReply reply =
        vs::sign_phone_reply(keys.signing, start_.invite.group_id, join.phone.id, keys.id(),
                             added.epoch, added.record_hash);
    return send_phone_msg(*channel_, link_, vs::PhoneWelcome{vs::to_hex(reply), display_name});
  }

  // After a failure past the confirmation the phone may be in the roster
  // already; the group side decides whether it stays. Only logged: the
  // pairing's own failure stands.
  void settle(const vs::DeviceId& phone) {
    const std::string device = vs::to_string(phone);
    auto kept = guarded([&] { return start_.group->settle_companion(*start_.engine, phone); });
    if (!kept)
      log::warn(kTarget, "sync: phone_settle_failed device={} err={}", device, kept.error());
    else if (!*kept)
      log::info(kTarget, "sync: phone_unpaired device={} kept=unknown", device);
    else
      log::info(kTarget, "sync: phone_unpaired device={} kept={}", device,
                **kept ? "true" : "false");
  }

  const PhonePairingStart& start_;
  PairingSlot& slot_;
  RelayLink& link_;
  std::optional<vs::PairChannel> channel_;
};

// Whatever way the task ends, an unfinished view of its ticket fails.
struct TicketRelease {
  PairingSlot& slot;
  std::uint64_t ticket;
  ~TicketRelease() { slot.release(ticket); }
};

} // namespace

void run_phone_pairing(PhonePairingStart start) {
  PairingSlot& slot = *start.slot;
  const TicketRelease release{slot, start.ticket};
  auto link = start.connect(start.endpoint, start.label, start.qr_deadline, slot.answer());
  if (!link) {
    finish_pairing(nullptr, vs::PairSide::A, std::unexpected(as_shown(link.error())), slot,
                   start.ticket);
    return;
  }
  PairingOutcome outcome = PhoneAttempt(start, **link).run();
  if (!outcome) outcome = std::unexpected(as_shown(outcome.error()));
  finish_pairing(link->get(), vs::PairSide::A, outcome, slot, start.ticket);
}

std::expected<void, PairingFailure> send_phone_msg(vs::PairChannel& channel, RelayLink& link,
                                                   const vs::PhoneMsg& message) {
  const std::string text = encode_phone_msg(message);
  auto sealed = vs::seal_frame(channel, text_bytes(text));
  if (!sealed) return broken_by(sealed.error());
  if (sealed->size() > kRelayMessageLimit) return broken("pairing message too large for the relay");
  if (auto sent = link.send_frame(*sealed); !sent)
    return std::unexpected(vs::relay_failure(sent.error()));
  return {};
}

} // namespace vorma::app::sync
