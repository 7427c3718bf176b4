/*
 * Keeps the global vocabulary, a list of terms with optional aliases, and replaces it as a whole.
 * set_global_vocabulary first normalises the request, then write_changes compares it with the
 * stored rows inside one transaction, and the saved list is read back afterwards. Terms are
 * matched by vocabulary_key, both within a request and against the table. A matched row keeps its
 * id and createdAt, a new term is inserted, and a stored term that the request lacks is deleted.
 */
#include "app/transcript/global_vocabulary.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::transcript {

namespace {

struct StoredTerm {
  std::int64_t id = 0;
  std::string text;
};

// The id settles ties, which are common: terms inserted by one save share a createdAt.
constexpr std::string_view kTermsSql =
    "SELECT id, text FROM vocabulary_term ORDER BY createdAt ASC, id ASC";

// Message prefixes for the three steps that can fail, so that listing and saving share one reading
// loop but report in their own words.
struct TermReadFailures {
  std::string_view prepare;
  std::string_view query;
  std::string_view row;
};

// One unreadable row fails the whole read. For write_changes that means stopping before it has
// deleted or changed anything.
Result<std::vector<StoredTerm>> read_stored_terms(database::Connection& conn,
                                                  const TermReadFailures& failures) {
  auto stmt = conn.prepare_cached(kTermsSql);
  if (!stmt) return fail("{}{}", failures.prepare, stmt.error().message);
  std::vector<StoredTerm> terms;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}{}", failures.query, more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::int64_t>(0);
    if (!id) return fail("{}{}", failures.row, id.error().message);
    auto text = stmt->get<std::string>(1);
    if (!text) return fail("{}{}", failures.row, text.error().message);
    terms.push_back({*id, std::move(*text)});
  }
  return terms;
}

Result<std::vector<VocabularyTerm>> list_on(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(auto stored,
                         read_stored_terms(conn, {"Failed to prepare list_global_vocabulary: ",
                                                  "Failed to query global vocabulary: ",
                                                  "Failed to read global vocabulary rows: "}));
  VORMA_ASSIGN_OR_RETURN(auto aliases, read_vocabulary_aliases(conn));
  std::vector<VocabularyTerm> terms;
  terms.reserve(stored.size());
  for (auto& row : stored) {
    VocabularyTerm term{.text = std::move(row.text)};
    // A term without alias rows has no entry in the map, so its `aliases` stays unset and does not
    // become an empty list.
    if (auto found = aliases.find(row.id); found != aliases.end()) {
      term.aliases = std::move(found->second);
      aliases.erase(found);
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

// The cleaned text when it may be kept and its key is new; the key is then taken.
std::optional<std::string> admit(std::string_view requested, std::set<std::string>& keys) {
  auto cleaned = clean_term_text(requested);
  if (!cleaned || !long_enough_for_vocabulary(*cleaned)) return std::nullopt;
  // The insert reports false for a key already taken, so the first spelling wins: after "Kestrel",
  // a later "kestrel" is dropped.
  if (!keys.insert(vocabulary_key(*cleaned)).second) return std::nullopt;
  return cleaned;
}

// Must run inside the caller's transaction, as an error can return after some statements have run.
// It expects normalised terms: with two of the same key, the second would find its stored row
// already taken and be inserted as a new one.
Status write_changes(database::Connection& conn, const std::vector<VocabularyTerm>& wanted) {
  VORMA_ASSIGN_OR_RETURN(
      auto current, read_stored_terms(conn, {"Failed to prepare current-rows query: ",
                                             "Failed to query current global vocabulary: ",
                                             "Failed to collect current global vocabulary: "}));
  VORMA_ASSIGN_OR_RETURN(auto current_aliases, read_vocabulary_aliases(conn));

  auto delete_term = [&](std::int64_t id) -> Status {
    auto done = database::run_statement(conn, "DELETE FROM vocabulary_term WHERE id = ?1", id);
    if (!done) return fail("Failed to delete vocab term: {}", done.error().message);
    return {};
  };

  // Rows equal ignoring case beyond ASCII can both be stored (the table's own
  // index compares ASCII case only). Only the first stays matchable; the others
  // go now, before an update could collide with them.
  std::unordered_map<std::string, StoredTerm> by_key;
  for (auto& row : current) {
    // try_emplace leaves an existing entry alone, and the rows arrive by createdAt, so the oldest
    // of the equal rows is the one kept.
    if (!by_key.try_emplace(vocabulary_key(row.text), row).second) {
      if (auto gone = delete_term(row.id); !gone) return gone;
    }
  }

  const double now = now_seconds();
  for (const auto& term : wanted) {
    const std::vector<std::string> aliases = term.aliases.value_or(std::vector<std::string>{});
    auto match = by_key.find(vocabulary_key(term.text));
    if (match == by_key.end()) {
      auto inserted = database::run_statement(
          conn, "INSERT INTO vocabulary_term (text, createdAt) VALUES (?1, ?2)", term.text, now);
      if (!inserted) return fail("Failed to insert vocab term: {}", inserted.error().message);
      // The new id is read as an argument, before rewrite_term_aliases runs; its own inserts would
      // change last_insert_rowid.
      if (auto written = rewrite_term_aliases(conn, conn.last_insert_rowid(), aliases, now);
          !written) {
        return written;
      }
      continue;
    }
    // Taken out of the map before the entry is erased. Whatever is still in by_key after the loop
    // was not asked for.
    const StoredTerm stored = std::move(match->second);
    by_key.erase(match);
    // The keys are equal, so only the spelling can differ: "kestrel" becomes "Kestrel" in the same
    // row.
    if (stored.text != term.text) {
      auto updated = database::run_statement(
          conn, "UPDATE vocabulary_term SET text = ?1 WHERE id = ?2", term.text, stored.id);
      if (!updated) return fail("Failed to update vocab term: {}", updated.error().message);
    }
    const auto had = current_aliases.find(stored.id);
    const std::vector<std::string> old_aliases =
        had == current_aliases.end() ? std::vector<std::string>{} : had->second;
    // The comparison includes order, so reordered aliases are written again. Equal lists are left
    // alone, which keeps the createdAt of their rows.
    if (old_aliases != aliases) {
      if (auto written = rewrite_term_aliases(conn, stored.id, aliases, now); !written) {
        return written;
      }
    }
  }

  // These rows matched no wanted term. An empty request therefore clears the whole vocabulary.
  for (const auto& [key, row] : by_key) {
    if (auto gone = delete_term(row.id); !gone) return gone;
  }
  return {};
}

} // namespace

std::optional<std::string> clean_term_text(std::string_view text) {
  // Trimming comes before the cut, so leading blanks do not use up the length allowed by
  // kMaxTermChars.
  const std::string_view trimmed = text::unicode_trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(text::unicode_prefix(trimmed, kMaxTermChars));
}

std::string vocabulary_key(std::string_view text) { return text::unicode_lower(text); }

bool long_enough_for_vocabulary(std::string_view cleaned) {
  // Counts Unicode scalars and not bytes: "é" as a single code point is two bytes in UTF-8 but
  // counts as one.
  return inference::vocab::unicode::scalar_count(cleaned) >= kMinTermChars;
}

Result<std::vector<VocabularyTerm>> list_global_vocabulary(database::DbPool& pool) {
  // Held across both the term and the alias query, so no other holder of the writer can change the
  // rows between them.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  return list_on(writer.connection());
}

std::vector<VocabularyTerm>
normalize_global_vocabulary(const std::vector<VocabularyTerm>& request) {
  // One set of keys serves terms and aliases alike. If all are long enough, "Kestrel" with the
  // alias "Falcon" followed by the term "falcon" keeps both terms and drops the alias, whose key
  // is already taken.
  std::set<std::string> keys;
  std::vector<VocabularyTerm> kept;
  // Runs parallel to `kept`, since rejected terms make its indexes differ from those of the
  // request. The pointers stay valid because the request is not changed here.
  std::vector<const VocabularyTerm*> origins;
  for (const auto& term : request) {
    // Counts the terms kept so far, so blank, short or repeated ones do not use up the allowance.
    if (kept.size() == kMaxGlobalTerms) break;
    auto text = admit(term.text, keys);
    if (!text) continue;
    kept.push_back({.text = std::move(*text)});
    origins.push_back(&term);
  }
  // Aliases come second, so that a term always wins over an alias of another term.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!origins[i]->aliases) continue;
    std::vector<std::string> aliases;
    for (const auto& alias : *origins[i]->aliases) {
      if (aliases.size() == kMaxTermAliases) break;
      if (auto text = admit(alias, keys)) aliases.push_back(std::move(*text));
    }
    // Left unset when no alias survives, the same form in which list_on returns a term without
    // aliases.
    if (!aliases.empty()) kept[i].aliases = std::move(aliases);
  }
  return kept;
}

Result<std::vector<VocabularyTerm>>
set_global_vocabulary(database::DbPool& pool, const std::vector<VocabularyTerm>& request) {
  // Needs no database, so it is done before the writer is taken.
  const std::vector<VocabularyTerm> wanted = normalize_global_vocabulary(request);
  {
    // The block ends the transaction and then gives up the writer, because list_global_vocabulary
    // below takes the writer itself.
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    auto tx = writer.connection().begin();
    if (!tx) return fail("Failed to begin vocab txn: {}", tx.error().message);
    // An error returns from here before the commit is reached.
    VORMA_TRY(write_changes(writer.connection(), wanted));
    if (auto committed = database::commit_transaction(*tx); !committed) {
      return fail("Failed to commit vocab txn: {}", committed.error().message);
    }
  }
  return list_global_vocabulary(pool);
}

// Replaces all aliases of one term. Run it in a transaction: a failed insert would otherwise leave
// the term with only part of its list. Inserting in the order given lets read_vocabulary_aliases
// restore that order by id.
Status rewrite_term_aliases(database::Connection& conn, std::int64_t term_id,
                            const std::vector<std::string>& aliases, double created_at) {
  auto cleared =
      database::run_statement(conn, "DELETE FROM vocabulary_term_alias WHERE termId = ?1", term_id);
  if (!cleared) return fail("Failed to clear vocab aliases: {}", cleared.error().message);
  for (const auto& alias : aliases) {
    auto inserted = database::run_statement(
        conn, "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (?1, ?2, ?3)",
        term_id, alias, created_at);
    if (!inserted) return fail("Failed to insert vocab alias: {}", inserted.error().message);
  }
  return {};
}

Result<std::map<std::int64_t, std::vector<std::string>>>
read_vocabulary_aliases(database::Connection& conn) {
  auto stmt = conn.prepare_cached(
      "SELECT termId, text FROM vocabulary_term_alias ORDER BY termId ASC, id ASC");
  if (!stmt) return fail("Failed to prepare alias query: {}", stmt.error().message);
  std::map<std::int64_t, std::vector<std::string>> aliases;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query vocabulary aliases: {}", more.error().message);
    if (!*more) break;
    auto term_id = stmt->get<std::int64_t>(0);
    if (!term_id) return fail("Failed to read alias row: {}", term_id.error().message);
    auto text = stmt->get<std::string>(1);
    if (!text) return fail("Failed to read alias row: {}", text.error().message);
    // The first alias of a term creates its entry, so a term without aliases has none; callers
    // must use find and allow for a miss.
    aliases[*term_id].push_back(std::move(*text));
  }
  return aliases;
}

} // namespace vorma::app::transcript
