/*
 * Connects the pairing flows to the stored group. Most calls go on to the function of the same
 * name in this namespace, with small translations on the way: a name and kind become a profile,
 * and a settling result becomes an optional bool. The engine comes in with each call, so the
 * object keeps just the source of this desktop's own profile, which it asks when a welcome is
 * accepted.
 */
#include "app/sync/group/group_side.h"

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/companions.h"
#include "app/sync/group/join_group.h"
#include "app/sync/naming/device_name.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

class StoredGroupSide final : public PairingGroupSide {
public:
  explicit StoredGroupSide(OwnProfileSource own_profile) : own_profile_(std::move(own_profile)) {}

  std::expected<PairingContext, std::string> load_pairing_context(SyncEngine& engine) override {
    return load_welcome_material(engine);
  }

  std::expected<void, std::string> join_group(SyncEngine& engine, const vs::DeviceRecord& joining,
                                              const vs::Signature64& join_sig,
                                              const std::string& name,
                                              const std::string& kind) override {
    // The sync:: prefix is needed, because the bare name would find this member function and hide
    // the free one. The same holds for add_companion and settle_companion below.
    return sync::join_group(engine, joining, join_sig, {.name = name, .kind = kind});
  }

  std::expected<void, std::string>
  accept_welcome_chain(SyncEngine& engine, const vs::GroupId& group, const vs::Bytes& chain,
                       const WireProfile& inviter, const vs::DeviceRecord& self,
                       const WireProfile& own) override {
    // Checked before the chain is installed, so a welcome made out to another id changes nothing
    // here.
    if (self.id != engine.device_id)
      return std::unexpected(std::string("sync: the welcome names another desktop"));
    // The name the user joined with; the host's when none was given.
    ProfileInput profile = own_profile_();
    // Replaces the name alone; the kind still comes from the source.
    if (!own.name.empty()) profile.name = own.name;
    return install_joined_chain(engine, chain, group, {.name = inviter.name, .kind = inviter.kind},
                                profile);
  }

  std::expected<CompanionAdded, std::string>
  add_companion(SyncEngine& engine, const std::string& phone_name, const vs::DeviceRecord& phone,
                const vs::Signature64& join_sig) override {
    return sync::add_companion(engine, phone, join_sig, phone_name);
  }

  std::expected<std::optional<bool>, std::string>
  settle_companion(SyncEngine& engine, const vs::DeviceId& phone) override {
    VORMA_ASSIGN_OR_RETURN(auto settled, sync::settle_companion(engine, phone));
    // Kept gives true, NotKept gives false, and Undecided gives an empty optional, which is a
    // successful answer and not an error.
    switch (settled) {
    case CompanionSettled::Kept: return std::optional<bool>(true);
    case CompanionSettled::NotKept: return std::optional<bool>(false);
    case CompanionSettled::Undecided: break;
    }
    return std::optional<bool>();
  }

private:
  OwnProfileSource own_profile_;
};

} // namespace

std::expected<PairingContext, std::string> load_welcome_material(SyncEngine& engine) {
  // The writer is held until the return, so the chain and the profile come from the same state of
  // the database.
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  VORMA_ASSIGN_OR_RETURN(auto stored, read_stored_roster(writer->connection()));
  // A failed read has already returned its own error, so this means that no roster is stored.
  if (!stored) return std::unexpected(std::string("sync: no group"));
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(writer->connection()));
  auto own = profiles.find(engine.device_id);
  if (own == profiles.end()) return std::unexpected(std::string("sync: no profile"));
  return PairingContext{
      .chain = vs::encode_chain(stored->records),
      .own_profile = {.name = own->second.name, .kind = own->second.kind},
  };
}

std::shared_ptr<PairingGroupSide> make_pairing_group_side(OwnProfileSource own_profile) {
  // Calling an empty std::function throws, so the default is put in here. It looks up the device
  // name when a welcome is accepted, not when the group side is made.
  if (!own_profile)
    own_profile = [] {
      return ProfileInput{.name = device_name(), .kind = std::string(kDesktopProfileKind)};
    };
  return std::make_shared<StoredGroupSide>(std::move(own_profile));
}

} // namespace vorma::app::sync
