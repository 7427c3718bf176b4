// The group's answers to the pairing flows: the chain and own profile an
// inviting desktop welcomes with, adding a joining desktop or a phone, and
// installing the chain a joining desktop was welcomed with.
//
//   auto group = make_pairing_group_side();   // this desktop named by its host
//   input.group = group;                      // the pairing flows' PairingGroupSide
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/sync/group/own_profile.h"
#include "app/sync/pairing/group_side.h"

namespace vorma::app::sync {

// The stored chain in its byte form and this desktop's stored profile, read
// under the writer ("sync: no group", "sync: no profile", the reads' texts).
std::expected<PairingContext, std::string> load_welcome_material(SyncEngine& engine);

// How this desktop names itself when it joins a group (the pairing's
// welcome carries no name of its own).
using OwnProfileSource = std::function<ProfileInput()>;

// `own_profile` empty: the host's device name with the kind "linux".
std::shared_ptr<PairingGroupSide> make_pairing_group_side(OwnProfileSource own_profile = {});

} // namespace vorma::app::sync
