/*
 * Turns phone pairing messages into compact JSON and back. Encoding picks the to_json overload for
 * the type the variant holds. Decoding parses the text into a flat object, reads "type" and passes
 * the object to the matching reader, where the first key that cannot be read ends the work with
 * its error. The type strings appear once on each path and must stay the same on both.
 */
#include "vorma-sync-core/pairing/phone_msg.h"

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/pairing/flat_json_object.h"
#include "vorma-sync-core/pairing/message_text.h"

namespace vorma::sync {
namespace {

OrderedJson to_json(const PhoneJoin& join) {
  return {{"type", "phone_join"},
          {"ed25519", join.ed25519},
          {"name", join.name},
          {"join_sig", join.join_sig},
          {"mac", join.mac}};
}

OrderedJson to_json(const PhoneWelcome& welcome) {
  return {{"type", "phone_welcome"}, {"reply", welcome.reply}, {"name", welcome.name}};
}

OrderedJson to_json(const PairingAbort& give_up) {
  return {{"type", "abort"}, {"reason", give_up.reason}};
}

SyncResult<PhoneMsg> read_join(const FlatJsonObject& object) {
  PhoneJoin join;
  // The pairs point into join, so each text lands in its own field. Keys are read in this order,
  // which decides the one an error names: with name and mac both missing, it is name.
  for (auto [key, field] : {std::pair{"ed25519", &join.ed25519}, std::pair{"name", &join.name},
                            std::pair{"join_sig", &join.join_sig}, std::pair{"mac", &join.mac}}) {
    VORMA_ASSIGN_OR_RETURN(auto text, object.required_text(key));
    *field = std::move(text);
  }
  return join;
}

SyncResult<PhoneMsg> read_welcome(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto reply, object.required_text("reply"));
  VORMA_ASSIGN_OR_RETURN(auto name, object.required_text("name"));
  return PhoneWelcome{std::move(reply), std::move(name)};
}

SyncResult<PhoneMsg> read_abort(const FlatJsonObject& object) {
  VORMA_ASSIGN_OR_RETURN(auto reason, object.required_text("reason"));
  return PairingAbort{std::move(reason)};
}

} // namespace

std::string encode_phone_msg(const PhoneMsg& msg) {
  return compact_json_text(std::visit([](const auto& variant) { return to_json(variant); }, msg));
}

SyncResult<PhoneMsg> decode_phone_msg(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto object, read_flat_json_object(text));
  VORMA_ASSIGN_OR_RETURN(auto type, object.required_text("type"));
  if (type == "phone_join") return read_join(object);
  if (type == "phone_welcome") return read_welcome(object);
  if (type == "abort") return read_abort(object);
  // Types of the exchange between desktops, such as "hello" and "join", end up here too.
  return unreadable_message("unknown type \"" + type + "\"");
}

} // namespace vorma::sync
