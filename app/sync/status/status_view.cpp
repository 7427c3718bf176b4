/*
 * Turns a computed status into the JSON the front end reads, without any state of its own.
 * status_view_json builds the object and hands devices, text lists and pairing to the helpers.
 * Keys come out in the order they are assigned, so moving a line changes the text that the refresh
 * compares and the tests expect.
 */
#include "app/sync/status/status_view.h"

#include <cstdint>

namespace vorma::app::sync {

namespace {

using OrderedJson = nlohmann::ordered_json;

// An absent text keeps its key with null; an empty text stays "".
OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

OrderedJson device_json(const DeviceEntry& device) {
  OrderedJson out = OrderedJson::object();
  out["id"] = device.id;
  out["name"] = device.name;
  out["kind"] = device_kind_name(device.kind);
  out["isThisDevice"] = device.is_this_device;
  out["finishingSetup"] = device.finishing_setup;
  out["addedBy"] = text_or_null(device.added_by);
  out["addedByName"] = text_or_null(device.added_by_name);
  return out;
}

OrderedJson texts_json(const std::vector<std::string>& texts) {
  // A default-built value would be null, so an empty list needs array() to come out as [].
  OrderedJson out = OrderedJson::array();
  for (const auto& text : texts)
    out.push_back(text);
  return out;
}

// The slot keeps Unix milliseconds unsigned; the view's field is signed.
std::int64_t signed_ms(std::uint64_t ms) { return static_cast<std::int64_t>(ms); }

} // namespace

OrderedJson pairing_json(const PairingView& pairing) {
  OrderedJson out = OrderedJson::object();
  out["phase"] = pairing_phase_name(pairing.phase);
  // Fields belonging to another phase are not written, even when set. There is no default, so a
  // phase without a case here would yield just its "phase" key.
  switch (pairing.phase) {
  case PairingPhase::Offering:
    out["label"] = pairing.label;
    out["code"] = pairing.code;
    out["expiresAt"] = signed_ms(pairing.expires_at);
    break;
  case PairingPhase::ShowingQr: out["expiresAt"] = signed_ms(pairing.expires_at); break;
  case PairingPhase::AwaitingConfirm:
    out["fingerprint"] = pairing.fingerprint;
    out["other"] = pairing.other;
    break;
  case PairingPhase::Failed: out["message"] = pairing.message; break;
  case PairingPhase::Idle:
  case PairingPhase::Connecting:
  case PairingPhase::Finishing:
  case PairingPhase::Done: break;
  }
  return out;
}

OrderedJson status_view_json(const SyncStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["state"] = status_state_name(status.state);
  OrderedJson devices = OrderedJson::array();
  for (const auto& device : status.devices)
    devices.push_back(device_json(device));
  out["devices"] = std::move(devices);
  out["waitingOn"] = text_or_null(status.waiting_on);
  out["problem"] = text_or_null(status.problem);
  out["problems"] = texts_json(status.problems);
  out["notices"] = texts_json(status.notices);
  out["held"] = status.held;
  if (status.sending) {
    OrderedJson sending = OrderedJson::object();
    sending["count"] = status.sending->count;
    sending["to"] = status.sending->to;
    out["sending"] = std::move(sending);
  } else {
    out["sending"] = nullptr;
  }
  out["receivingFrom"] = text_or_null(status.receiving_from);
  out["deviceName"] = status.device_name;
  out["pairing"] = pairing_json(status.pairing);
  return out;
}

// The length test comes first, so text[split] exists when it is read. For the bytes 61 C3 A9 62
// 63, a split of 2 meets A9, a continuation byte, and returns the text unchanged; a split of 3
// meets 62 and puts the dash before it.
std::string group_text(std::string_view text, std::size_t split) {
  if (text.size() <= split) return std::string(text);
  // A UTF-8 continuation byte (10xxxxxx) would put the dash inside a character.
  if ((static_cast<unsigned char>(text[split]) & 0xC0) == 0x80) return std::string(text);
  std::string out(text.substr(0, split));
  out += '-';
  out += text.substr(split);
  return out;
}

} // namespace vorma::app::sync
