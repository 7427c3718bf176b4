/*
 * Turns one correction into at most one new term and one new alias. `learn_correction_term`
 * settles the term first, through `create_term` when no id is given, and then takes the misheard
 * spelling through its checks: length, existing terms, existing aliases, alias limit. The first
 * check that applies decides the verdict, so their order is part of the behaviour. Spellings are
 * compared by `vocabulary_key` in code, which is why whole tables are scanned instead of matched
 * in SQL. The writes share the caller's connection and no transaction is opened here.
 */
#include "app/transcript/vocabulary_learning.h"

#include <variant>
#include <vector>

#include "app/database/connection.h"
#include "app/transcript/global_vocabulary.h"
#include "vorma-core/clock.h"

namespace vorma::app::transcript {

namespace {

struct AliasRow {
  std::int64_t first = 0; // the alias id or its term id, as the query selects
  std::string text;
};

// Every alias as (first column, text); `read` names a row that does not convert.
Result<std::vector<AliasRow>> scan_aliases(database::Connection& conn, std::string_view sql,
                                           std::string_view read) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare alias scan: {}", stmt.error().message);
  // Rows are gathered before any is returned, so a caller can delete from the table without a scan
  // still stepping through it.
  std::vector<AliasRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to scan aliases: {}", more.error().message);
    if (!*more) break;
    auto first = stmt->get<std::int64_t>(0);
    if (!first) return fail("{}{}", read, first.error().message);
    auto text = stmt->get<std::string>(1);
    if (!text) return fail("{}{}", read, text.error().message);
    rows.push_back({*first, std::move(*text)});
  }
  return rows;
}

// `failure` is put before each message as it stands, so it must bring its own colon and blank.
// `term_id` is bound as ?1 and may be given only when the SQL has that parameter.
Result<std::int64_t> count_rows(database::Connection& conn, std::string_view sql,
                                std::string_view failure,
                                std::optional<std::int64_t> term_id = std::nullopt) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("{}{}", failure, stmt.error().message);
  if (term_id) {
    if (auto bound = stmt->bind_all(*term_id); !bound)
      return fail("{}{}", failure, bound.error().message);
  }
  auto row = stmt->step();
  if (!row) return fail("{}{}", failure, row.error().message);
  // A COUNT query yields a row even for an empty table, so having none is treated as an error and
  // not as zero.
  if (!*row) return fail("{}no count", failure);
  auto count = stmt->get<std::int64_t>(0);
  if (!count) return fail("{}{}", failure, count.error().message);
  return *count;
}

// Aliases of any term that spell `key` go to the term about to be created.
Status evict_claimed_aliases(database::Connection& conn, const std::string& key) {
  VORMA_ASSIGN_OR_RETURN(
      auto aliases,
      scan_aliases(conn, "SELECT id, text FROM vocabulary_term_alias", "Failed to read alias: "));
  // Deletes every match, not only the first, whichever term owns it. Otherwise the spelling would
  // be a term and another term's alias at once.
  for (const auto& alias : aliases) {
    if (vocabulary_key(alias.text) != key) continue;
    auto gone = database::run_statement(conn, "DELETE FROM vocabulary_term_alias WHERE id = ?1",
                                        alias.first);
    if (!gone) return fail("Failed to evict claimed alias: {}", gone.error().message);
  }
  return {};
}

// A new term for `text`; none (with the verdict) when it may not be created.
Result<std::variant<std::int64_t, CorrectionLearningStatus>> create_term(database::Connection& conn,
                                                                         std::string_view text) {
  // Length is tested before room, so a text that is too short gets that verdict even when the
  // vocabulary is full.
  if (!long_enough_for_vocabulary(text)) return CorrectionLearningStatus::TooShort;
  VORMA_ASSIGN_OR_RETURN(auto terms, count_rows(conn, "SELECT COUNT(*) FROM vocabulary_term",
                                                "Failed to count vocab terms: "));
  // With 199 terms stored the 200th is still created; with 200 the text is refused.
  if (terms >= static_cast<std::int64_t>(kMaxGlobalTerms))
    return CorrectionLearningStatus::VocabularyFull;
  // Comes after both refusals, so a term that is not created takes no alias away from another.
  VORMA_TRY(evict_claimed_aliases(conn, vocabulary_key(text)));
  auto inserted = database::run_statement(
      conn, "INSERT INTO vocabulary_term (text, createdAt) VALUES (?1, ?2)", text, now_seconds());
  if (!inserted) return fail("Failed to insert vocab term: {}", inserted.error().message);
  // Must be read before anything else is inserted on this connection, as it gives the id of the
  // latest insert.
  return conn.last_insert_rowid();
}

} // namespace

std::string_view learning_status_name(CorrectionLearningStatus status) {
  switch (status) {
  case CorrectionLearningStatus::Learned: return "learned";
  case CorrectionLearningStatus::AlreadyLearned: return "alreadyLearned";
  case CorrectionLearningStatus::TooShort: return "tooShort";
  case CorrectionLearningStatus::VocabularyFull: return "vocabularyFull";
  case CorrectionLearningStatus::AliasLimit: return "aliasLimit";
  case CorrectionLearningStatus::Conflict: return "conflict";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new status lacks its name.
  return "conflict";
}

Result<std::optional<StoredVocabularyTerm>> find_term_by_text(database::Connection& conn,
                                                              std::string_view text) {
  const std::string key = vocabulary_key(text);
  // The query sets no order, so if several terms share a key, the row the database yields first
  // wins.
  auto stmt = conn.prepare_cached("SELECT id, text FROM vocabulary_term");
  if (!stmt) return fail("Failed to prepare term scan: {}", stmt.error().message);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to scan vocab terms: {}", more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::int64_t>(0);
    if (!id) return fail("Failed to read vocab term: {}", id.error().message);
    auto stored = stmt->get<std::string>(1);
    if (!stored) return fail("Failed to read vocab term: {}", stored.error().message);
    if (vocabulary_key(*stored) == key) {
      return std::optional<StoredVocabularyTerm>(StoredVocabularyTerm{*id, std::move(*stored)});
    }
  }
  return std::optional<StoredVocabularyTerm>();
}

Result<LearningOutcome> learn_correction_term(database::Connection& conn,
                                              std::string_view term_text, std::string_view misheard,
                                              std::optional<std::int64_t> existing_term_id) {
  LearningOutcome outcome;
  // Changes only the status and keeps `term_created`, so a refused alias can still report that its
  // term was created.
  auto verdict = [&](CorrectionLearningStatus status) -> Result<LearningOutcome> {
    outcome.status = status;
    return outcome;
  };

  std::int64_t term_id = 0;
  if (existing_term_id) {
    // The id is taken as given and `term_text` is not looked at. Without an id no search for an
    // existing term is made either, so the caller must call `find_term_by_text` first or a second
    // term with the same key may be inserted.
    term_id = *existing_term_id;
  } else {
    VORMA_ASSIGN_OR_RETURN(auto created, create_term(conn, term_text));
    if (const auto* refused = std::get_if<CorrectionLearningStatus>(&created)) {
      return verdict(*refused);
    }
    term_id = std::get<std::int64_t>(created);
    outcome.term_created = true;
  }

  // Tested only now, so the term stays even if its alias is refused: "Grafana" misheard as "gr"
  // ends as TooShort with `term_created` true.
  if (!long_enough_for_vocabulary(misheard)) return verdict(CorrectionLearningStatus::TooShort);

  // A term created above is already visible to this search. "Grafana" corrected from "Grafana"
  // therefore finds its own id and ends as AlreadyLearned, without an alias equal to its term.
  VORMA_ASSIGN_OR_RETURN(auto as_term, find_term_by_text(conn, misheard));
  if (as_term) {
    return verdict(as_term->id == term_id ? CorrectionLearningStatus::AlreadyLearned
                                          : CorrectionLearningStatus::Conflict);
  }

  VORMA_ASSIGN_OR_RETURN(auto aliases,
                         scan_aliases(conn, "SELECT termId, text FROM vocabulary_term_alias",
                                      "Failed to read vocab alias: "));
  const std::string key = vocabulary_key(misheard);
  for (const auto& alias : aliases) {
    if (vocabulary_key(alias.text) != key) continue;
    // Here `first` holds the term id, as the query above selects `termId`, so the comparison tells
    // whose alias it is.
    return verdict(alias.first == term_id ? CorrectionLearningStatus::AlreadyLearned
                                          : CorrectionLearningStatus::Conflict);
  }

  VORMA_ASSIGN_OR_RETURN(
      auto count, count_rows(conn, "SELECT COUNT(*) FROM vocabulary_term_alias WHERE termId = ?1",
                             "Failed to count aliases: ", term_id));
  // Comes after the search for duplicates, so repeating a known alias of a full term is
  // AlreadyLearned and not AliasLimit. With 7 aliases the eighth is stored; with 8 the next is
  // refused.
  if (count >= static_cast<std::int64_t>(kMaxTermAliases))
    return verdict(CorrectionLearningStatus::AliasLimit);

  auto inserted = database::run_statement(
      conn, "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (?1, ?2, ?3)",
      term_id, misheard, now_seconds());
  if (!inserted) return fail("Failed to insert alias: {}", inserted.error().message);
  return verdict(CorrectionLearningStatus::Learned);
}

} // namespace vorma::app::transcript
