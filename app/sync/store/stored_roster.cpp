/*
 * Reads the group id and roster chain from the key-value table, verifies them and writes a new
 * group's pair. All reads pass through one routine that fetches both texts, asks the memo if there
 * is one, and otherwise decodes and checks the chain. The loading variants take the writer first
 * and hold it until the roster is verified. A missing text means no roster, while a text that
 * fails a check is an error.
 */
#include "app/sync/store/stored_roster.h"

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::StoredRoster;

std::unexpected<std::string> refused(std::string_view what, std::string_view reason) {
  return std::unexpected(std::string(what) + std::string(reason));
}

bool in_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Why the decoder refused `text`: its first symbol outside the alphabet, a
// length that is no multiple of four, too much padding, or a last symbol
// whose unused bits are not zero.
std::string base64_refusal(std::string_view text) {
  // Index of the first trailing '=', or the text's size without padding. For "QUI=" it is 3. For
  // text made only of '=', find_last_not_of gives npos and adding 1 wraps to 0.
  const std::size_t padding_from = text.find_last_not_of('=') + 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An '=' is accepted only in the trailing run: "A=BC" is refused with symbol 61 at offset 1.
    if (in_base64_alphabet(c) || (c == '=' && i >= padding_from)) continue;
    // Going through unsigned char prints bytes above 127 as positive numbers, such as 195 rather
    // than -61.
    return fmt::format("invalid symbol {}, offset {}",
                       static_cast<int>(static_cast<unsigned char>(c)), i);
  }
  if (text.size() % 4 != 0) return "invalid length";
  // "A===" has a valid length but three padding characters, so it ends here.
  if (text.size() - padding_from > 2) return "invalid padding";
  // What remains is a last symbol with stray bits. In "QR==" the R is 17, binary 010001, and its
  // low four bits belong to no byte, giving symbol 82 at offset 1.
  return fmt::format("invalid last symbol {}, offset {}",
                     static_cast<int>(static_cast<unsigned char>(text[padding_from - 1])),
                     padding_from - 1);
}

// The verified roster of the stored texts.
std::expected<vorma::sync::Roster, std::string> verify_stored_texts(std::string_view group_text,
                                                                    std::string_view chain_text) {
  auto chain = base64_decode(chain_text);
  if (!chain) return refused("sync: stored roster not base64: ", base64_refusal(chain_text));
  auto roster = vorma::sync::decode_chain(*chain);
  if (!roster) return refused("sync: stored roster invalid: ", roster.error().text());
  // A group id has the same text form as a device id.
  auto group = vorma::sync::parse_device_id(group_text);
  if (!group) return refused("sync: stored group invalid: ", group.error().text());
  // A chain can be valid in itself and still be that of a different group, so its id must match
  // the one stored beside it.
  if (roster->group_id != group->bytes)
    return std::unexpected(std::string("sync: stored roster belongs to another group"));
  return std::move(*roster);
}

StoredRoster read_with(database::Connection& conn, RosterMemo* memo) {
  VORMA_ASSIGN_OR_RETURN(auto group_text, read_sync_state(conn, "group"));
  VORMA_ASSIGN_OR_RETURN(auto chain_text, read_sync_state(conn, "roster"));
  // One text without the other also counts as no roster, not as an error.
  if (!group_text || !chain_text) return std::optional<vorma::sync::Roster>();
  // The texts are read from the database each time and the memo is only compared with them, so a
  // changed chain is never answered from memory.
  if (memo)
    if (auto known = memo->find(*group_text, *chain_text)) return known;
  VORMA_ASSIGN_OR_RETURN(auto roster, verify_stored_texts(*group_text, *chain_text));
  // Reached only after verification succeeded, so a refused chain is never remembered. The roster
  // is copied because it is still returned below.
  if (memo) memo->keep(std::move(*group_text), std::move(*chain_text), roster);
  return std::optional<vorma::sync::Roster>(std::move(roster));
}

StoredRoster load_with(database::DbPool& db, RosterMemo* memo) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  return read_with(writer->connection(), memo);
}

} // namespace

std::optional<vorma::sync::Roster> RosterMemo::find(std::string_view group_text,
                                                    std::string_view chain_text) const {
  const std::lock_guard lock(mutex_);
  // Both texts must match, since the same chain beside another group id has to fail the group
  // check again.
  if (!roster_ || group_text != group_text_ || chain_text != chain_text_) return std::nullopt;
  return roster_;
}

void RosterMemo::keep(std::string group_text, std::string chain_text, vorma::sync::Roster roster) {
  // Texts and roster change under one lock, so a reader never pairs new texts with the old roster.
  // Only one entry is kept.
  const std::lock_guard lock(mutex_);
  group_text_ = std::move(group_text);
  chain_text_ = std::move(chain_text);
  roster_ = std::move(roster);
}

StoredRoster read_stored_roster(database::Connection& conn) { return read_with(conn, nullptr); }

StoredRoster read_stored_roster(database::Connection& conn, RosterMemo& memo) {
  return read_with(conn, &memo);
}

StoredRoster load_roster(database::DbPool& db) { return load_with(db, nullptr); }

StoredRoster load_roster(database::DbPool& db, RosterMemo& memo) { return load_with(db, &memo); }

std::expected<std::optional<vorma::sync::GroupId>, std::string>
load_roster_opt(database::DbPool& db) {
  // Uses no memo, so the whole chain is verified on each call even though only the id is returned.
  VORMA_ASSIGN_OR_RETURN(auto stored, load_roster(db));
  if (!stored) return std::optional<vorma::sync::GroupId>();
  return std::optional<vorma::sync::GroupId>(stored->group_id);
}

std::optional<vorma::sync::GroupId> stored_group_id(database::DbPool& db) {
  auto group = load_roster_opt(db);
  // A failed read and a missing roster both become none here; use load_roster_opt to tell them
  // apart.
  return group ? *group : std::nullopt;
}

std::expected<void, std::string> init_roster(database::Connection& conn,
                                             const vorma::sync::GroupId& group,
                                             std::span<const vorma::sync::RosterRecord> records) {
  // One plain INSERT for both rows: if either key exists the whole statement fails, so a group is
  // never stored without its chain. The records are encoded as given, without being verified here.
  auto done = database::run_statement(
      conn, "INSERT INTO sync_state (k, v) VALUES ('group', ?1), ('roster', ?2)",
      vorma::sync::to_hex(group), roster_text(records));
  if (!done) return sync_db_failure("init roster", done.error());
  return {};
}

std::string roster_text(std::span<const vorma::sync::RosterRecord> records) {
  return base64_encode(vorma::sync::encode_chain(records));
}

} // namespace vorma::app::sync
