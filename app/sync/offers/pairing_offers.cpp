/*
 * Turns a request to offer a pairing into a label with a code, or a QR image, and a flow running
 * on its own thread. Both public calls go through offer_as_change, which runs offer_desktop or
 * offer_phone inside the caller's refresh hook. Each of those calls prepare_offer, makes its code
 * or invitation, takes the slot, and only then starts the flow. A refusal before the slot is taken
 * therefore leaves it untouched, while a refused thread start has to give the ticket back.
 */
#include "app/sync/offers/pairing_offers.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/offers/phone_invitation.h"
#include "app/sync/offers/qr_svg.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kNotOnText = "sync: not on";

std::unexpected<std::string> refused(std::string_view text) {
  return std::unexpected(std::string(text));
}

// What both offers have once the server gave a pairing label.
struct PreparedOffer {
  std::shared_ptr<SyncEngine> engine;
  vorma::sync::GroupId group{};
  std::string label; // as the server gave it
  std::uint64_t expires_at = 0;
  SteadyTime deadline{};
};

// The ready check, the gate, the stored group, the deadline and the
// server's label; nothing of the slot is touched here.
std::expected<PreparedOffer, std::string> prepare_offer(const OfferInputs& in) {
  // An empty started callback counts as not started. The spawn function and the slot are checked
  // here because later steps use them without another test.
  if (!in.started || !in.started() || !in.env.spawn || !in.env.slot)
    return refused(kSyncNotReadyText);
  if (!in.require_sync_on) return refused(kNotOnText);
  VORMA_ASSIGN_OR_RETURN(auto engine, in.require_sync_on());
  if (!engine || !engine->db) return refused(kNotOnText);
  // Asked before any request, so a computer without a group never reaches the server.
  auto group = stored_group_id(*engine->db);
  if (!group) return refused(kNotOnText);

  // The engine is moved into the offer here, so every later step has to reach it through
  // offer.engine.
  PreparedOffer offer{.engine = std::move(engine), .group = *group};
  // Two clocks are read: the wall clock gives the expiry that is shown, the steady clock gives the
  // deadline the flow obeys, which a change of system time can't move. Both are read before the
  // server is asked, so a slow answer shortens the time left instead of extending it.
  offer.expires_at = (in.wall_ms ? in.wall_ms() : now_ms()) + kOfferLifetimeMs;
  offer.deadline = std::chrono::steady_clock::now() + kPairingLifetime;

  if (!offer.engine->mailbox) return refused("sync: no mailbox client");
  auto label = offer.engine->mailbox->create_pairing(offer.group, offer.engine->keys());
  if (!label) return std::unexpected(sync_error_text(label.error()));
  offer.label = std::move(*label);
  return offer;
}

// Starts the flow on a core thread; a core that refuses (shutting down)
// gives the slot back.
template <class Flow>
std::expected<void, std::string> start_flow(const OfferInputs& in, std::uint64_t ticket,
                                            std::string thread_name, Flow flow) {
  // Once the slot is taken, a failed start must release the ticket; otherwise the slot would stay
  // in its offering phase with no flow to end it, and later offers would be refused.
  if (in.env.spawn(std::move(thread_name), std::move(flow))) return {};
  in.env.slot->release(ticket);
  return refused(kSyncNotReadyText);
}

// The inputs' random source, the system's when none is given.
const RandomSource& random_of(const OfferInputs& in) {
  // The function returns a reference, so the fallback has to be an object that lives on after the
  // call. When the caller gave a source, the reference is good only as long as the inputs are.
  static const RandomSource system = os_random_bytes;
  return in.random ? in.random : system;
}

} // namespace

nlohmann::ordered_json desktop_offer_json(const DesktopOffer& offer) {
  return {{"label", offer.label}, {"code", offer.code}, {"expiresAt", offer.expires_at}};
}

nlohmann::ordered_json phone_offer_json(const PhoneOffer& offer) {
  return {{"qrSvg", offer.qr_svg}, {"payload", offer.payload}, {"expiresAt", offer.expires_at}};
}

namespace {

std::expected<DesktopOffer, std::string> offer_desktop(const OfferInputs& in) {
  VORMA_ASSIGN_OR_RETURN(auto prepared, prepare_offer(in));
  // Drawn before the slot is taken, so a failing random source has nothing to undo.
  VORMA_ASSIGN_OR_RETURN(auto code, make_pairing_code(random_of(in)));

  // A label the server gave for an offer refused here is left to expire there.
  auto ticket = in.env.slot->begin(
      PairingRole::Offering, PairingView::offering(prepared.label, code, prepared.expires_at));
  if (!ticket) return std::unexpected(std::move(ticket.error().message));

  // Label and code are copied, not moved, because the returned offer still needs them after the
  // flow has gone to its thread.
  InvitePairingInput flow{
      .slot = in.env.slot,
      .ticket = *ticket,
      .engine = prepared.engine,
      .group = in.env.group ? in.env.group : null_pairing_group_side(),
      .endpoint = in.env.endpoint,
      .label = prepared.label,
      .code = code,
      .group_id = prepared.group,
      .deadline = prepared.deadline,
      .connect = in.connect,
  };
  VORMA_TRY(start_flow(in, *ticket, "sync-pair-offer", [flow = std::move(flow)]() mutable {
    run_invite_pairing(std::move(flow));
  }));
  log::info(kTarget, "sync: pairing_offered kind=desktop");
  // Only the answer gets dashes, "ABCD2345" becoming "ABCD-2345"; the slot and the flow keep the
  // plain forms.
  return DesktopOffer{.label = display_pair_label(prepared.label),
                      .code = display_pair_code(code),
                      .expires_at = static_cast<std::int64_t>(prepared.expires_at)};
}

std::expected<PhoneOffer, std::string> offer_phone(const OfferInputs& in) {
  VORMA_ASSIGN_OR_RETURN(auto prepared, prepare_offer(in));
  VORMA_ASSIGN_OR_RETURN(auto invite,
                         make_phone_invite(prepared.engine->keys(), prepared.group, prepared.label,
                                           in.env.endpoint.address, random_of(in)));
  std::string payload;
  // Writing the invitation reports trouble by throwing, so it is turned into an error text here
  // like the other refusals.
  try {
    payload = vorma::sync::write_phone_invite(invite);
  } catch (const std::exception& error) {
    return std::unexpected(std::string("sync: qr payload: ") + error.what());
  }
  auto svg = render_qr_svg(payload);
  if (!svg) return std::unexpected("sync: qr code: " + svg.error());

  PhoneOffer offer{.qr_svg = std::move(*svg),
                   .payload = std::move(payload),
                   .expires_at = static_cast<std::int64_t>(prepared.expires_at)};
  auto ticket =
      in.env.slot->begin(PairingRole::Offering,
                         PairingView::showing_qr(prepared.expires_at));
  if (!ticket) return std::unexpected(std::move(ticket.error().message));

  // The invitation can be moved now because its text was already written into the payload. The
  // flow gets the steady deadline that belongs to the expiry shown with the QR code.
  PhonePairingStart flow{
      .endpoint = in.env.endpoint,
      .label = prepared.label,
      .invite = std::move(invite),
      .qr_deadline = prepared.deadline,
      .slot = in.env.slot,
      .ticket = *ticket,
      .engine = prepared.engine,
      .group = in.env.group ? in.env.group : null_pairing_group_side(),
      .timings = in.phone_timings,
  };
  // Assigned only when given, so that an empty connector doesn't overwrite the one
  // PhonePairingStart begins with.
  if (in.connect) flow.connect = in.connect;
  VORMA_TRY(start_flow(in, *ticket, "sync-pair-phone",
                       [flow = std::move(flow)]() mutable { run_phone_pairing(std::move(flow)); }));
  log::info(kTarget, "sync: pairing_offered kind=phone");
  return offer;
}

// The offer as one change: whichever way it ends, the refresh comes after
// it returned.
template <class Offer>
std::expected<Offer, std::string>
offer_as_change(const OfferInputs& in,
                std::expected<Offer, std::string> (*offer)(const OfferInputs&)) {
  if (!in.change_then_refresh) return offer(in);
  // This starting value is what the caller gets if the hook returns without running the offer. The
  // callback writes to a local by reference, so the hook must run it before returning, not queue
  // it for later.
  std::expected<Offer, std::string> made = std::unexpected(std::string(kSyncNotReadyText));
  in.change_then_refresh([&] { made = offer(in); });
  return made;
}

} // namespace

std::expected<DesktopOffer, std::string> offer_pairing(const OfferInputs& in) {
  return offer_as_change(in, offer_desktop);
}

std::expected<PhoneOffer, std::string> offer_phone_pairing(const OfferInputs& in) {
  return offer_as_change(in, offer_phone);
}

} // namespace vorma::app::sync
