/*
 * Builds the invitation for a phone from the desktop's keys, the group, the label and the server
 * address, around a newly drawn secret.
 */
#include "app/sync/offers/phone_invitation.h"

namespace vorma::app::sync {

std::expected<vorma::sync::PhoneInvite, std::string>
make_phone_invite(const vorma::sync::DeviceKeys& keys, const vorma::sync::GroupId& group,
                  std::string_view label, std::string_view server, const RandomSource& random) {
  vorma::sync::PhoneInvite invite;
  // Drawn into the invitation itself, which wipes it when it goes.
  if (auto drawn = random(invite.secret); !drawn)
    return std::unexpected("sync: no randomness: " + drawn.error());
  // Reached only once the secret is drawn, so no invitation is returned without one.
  invite.group_id = group;
  invite.label = std::string(label);
  invite.device_id = keys.id();
  invite.ed25519 = keys.signing.public_key;
  invite.x25519 = keys.x25519;
  invite.server = std::string(server);
  return invite;
}

} // namespace vorma::app::sync
