#include "vorma-sync-core/pairing/phone_msg.h"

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
  for (auto [key, field] : {std::pair{"ed25519", &join.ed25519}, std::pair{"name", &join.name},
                            std::pair{"join_sig", &join.join_sig}, std::pair{"mac", &join.mac}}) {
    auto text = object.required_text(key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return join;
}

SyncResult<PhoneMsg> read_welcome(const FlatJsonObject& object) {
  auto reply = object.required_text("reply");
  if (!reply) return std::unexpected(reply.error());
  auto name = object.required_text("name");
  if (!name) return std::unexpected(name.error());
  return PhoneWelcome{std::move(*reply), std::move(*name)};
}

SyncResult<PhoneMsg> read_abort(const FlatJsonObject& object) {
  auto reason = object.required_text("reason");
  if (!reason) return std::unexpected(reason.error());
  return PairingAbort{std::move(*reason)};
}

} // namespace

std::string encode_phone_msg(const PhoneMsg& msg) {
  return compact_json_text(std::visit([](const auto& variant) { return to_json(variant); }, msg));
}

SyncResult<PhoneMsg> decode_phone_msg(std::string_view text) {
  auto object = read_flat_json_object(text);
  if (!object) return std::unexpected(object.error());
  auto type = object->required_text("type");
  if (!type) return std::unexpected(type.error());
  if (*type == "phone_join") return read_join(*object);
  if (*type == "phone_welcome") return read_welcome(*object);
  if (*type == "abort") return read_abort(*object);
  return unreadable_message("unknown type \"" + *type + "\"");
}

} // namespace vorma::sync
