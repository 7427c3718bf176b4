/*
 * Keeps the address-to-speaker bindings in the speaker_email table and turns them into JSON.
 * Functions that take an address run it through normalize_email first, so lookups, inserts, moves
 * and deletes compare the same form. A bind does its lookup, its write and the optional label fill
 * in one transaction on the writer connection. The two list reads hand their query to
 * read_strict_list together with a row reader, whose column numbers must match the order of the
 * SELECT.
 */
#include "app/speaker/store/speaker_emails.h"

#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/strict_list_read.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"

namespace vorma::app::speaker::store {
namespace {

// Expects an address that is already normalised. It takes a connection, not the pool, so
// bind_speaker_email can call it inside its open transaction. No matching row is a success holding
// an empty optional; only a failed query is an error.
Result<std::optional<std::string>> owner_on(database::Connection& conn,
                                            std::string_view normalized) {
  auto owner = database::query_value<std::string>(
      conn, "SELECT speakerId FROM speaker_email WHERE email = ?1 LIMIT 1", normalized);
  if (!owner) return fail("Failed to look up email binding: {}", owner.error().message);
  return owner;
}

// Columns follow the SELECT in get_emails_for_speaker: 0 speakerId, 1 email, 2 source, 3
// createdAt. Change both together. The first column that cannot be read as its type returns its
// error and drops the half-filled row.
Result<SpeakerEmail> speaker_email_from_row(const database::Statement& stmt) {
  SpeakerEmail email;
  VORMA_ASSIGN_OR_RETURN(email.speaker_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(email.email, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(email.source, stmt.get<std::string>(2));
  VORMA_ASSIGN_OR_RETURN(email.created_at, stmt.get<double>(3));
  return email;
}

// Column 1 is the label computed by list_contact_emails, where the address already stands in for a
// missing name, so no fallback is needed here.
Result<ContactEmail> contact_email_from_row(const database::Statement& stmt) {
  ContactEmail contact;
  VORMA_ASSIGN_OR_RETURN(contact.email, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(contact.label, stmt.get<std::string>(1));
  return contact;
}

} // namespace

std::string normalize_email(std::string_view email) {
  // Only A-Z fold: two addresses that differ in a non-ASCII letter's case stay two.
  std::string out(text::unicode_trim(email));
  // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character all lie outside A-Z,
  // so none is altered. 'B' becomes 'B' - 'A' + 'a' = 'b'.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

OrderedJson bind_outcome_json(const BindOutcome& outcome) {
  OrderedJson json = OrderedJson::object();
  switch (outcome.kind) {
  case BindOutcome::Kind::Inserted: json["kind"] = "inserted"; break;
  case BindOutcome::Kind::Unchanged: json["kind"] = "unchanged"; break;
  case BindOutcome::Kind::Moved:
    json["kind"] = "moved";
    // Written in snake_case, unlike the speakerId and createdAt keys of speaker_email_json.
    json["from_speaker_id"] = outcome.from_speaker_id;
    break;
  }
  return json;
}

OrderedJson speaker_email_json(const SpeakerEmail& email) {
  OrderedJson json = OrderedJson::object();
  json["speakerId"] = email.speaker_id;
  json["email"] = email.email;
  json["source"] = email.source;
  json["createdAt"] = email.created_at;
  return json;
}

OrderedJson contact_email_json(const ContactEmail& contact) {
  OrderedJson json = OrderedJson::object();
  json["email"] = contact.email;
  json["label"] = contact.label;
  return json;
}

Result<std::optional<std::string>> email_owner(database::DbPool& pool, std::string_view email) {
  const std::string normalized = normalize_email(email);
  // A bind refuses an empty address, so there can be no owner to find and the writer is not
  // locked.
  if (normalized.empty()) return std::optional<std::string>();
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to look up email binding: {}", writer.error().message);
  return owner_on(writer->connection(), normalized);
}

Result<BindOutcome> bind_speaker_email(database::DbPool& pool, std::string_view speaker_id,
                                       std::string_view email, std::string_view source,
                                       const std::optional<std::string>& suggested_label) {
  const std::string normalized = normalize_email(email);
  if (normalized.empty()) return fail("Email is empty");

  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin bind txn: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  // Two separate failures: exists itself is false when the query failed, *exists is empty when no
  // such speaker is stored. Checking here refuses an unknown id before anything is written.
  auto exists =
      database::query_value<std::int64_t>(conn, "SELECT 1 FROM speaker WHERE id = ?1", speaker_id);
  if (!exists) return fail("Failed to check speaker exists: {}", exists.error().message);
  if (!*exists) return fail("Speaker {} not found", speaker_id);

  VORMA_ASSIGN_OR_RETURN(auto owner, owner_on(conn, normalized));
  const double now = now_seconds();
  BindOutcome outcome;
  if (!owner) {
    auto inserted = database::run_statement(
        conn,
        "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES (?1, ?2, ?3, ?4)",
        speaker_id, normalized, source, now);
    if (!inserted) return fail("Failed to insert email binding: {}", inserted.error().message);
    outcome.kind = BindOutcome::Kind::Inserted;
  } else if (*owner != speaker_id) {
    // A move takes the new source and time, whatever the old source was.
    auto moved = database::run_statement(
        conn,
        "UPDATE speaker_email SET speakerId = ?1, source = ?2, createdAt = ?3 WHERE email = ?4",
        speaker_id, source, now, normalized);
    if (!moved) return fail("Failed to move email binding: {}", moved.error().message);
    // The owner string can be moved out because the comparison above was its last use.
    outcome = {BindOutcome::Kind::Moved, std::move(*owner)};
  } else {
    // What the user confirmed stays confirmed.
    auto updated = database::run_statement(
        conn,
        "UPDATE speaker_email SET source = ?1 WHERE email = ?2 AND source != 'user-confirmed'",
        source, normalized);
    if (!updated) return fail("Failed to update binding source: {}", updated.error().message);
    // Unchanged speaks of the owner and the time; the source may have been replaced just now. An
    // update that matched no row, because the stored source is user-confirmed, ends here too.
    outcome.kind = BindOutcome::Kind::Unchanged;
  }

  if (suggested_label) {
    const std::string_view label = text::unicode_trim(*suggested_label);
    if (!text::is_blank(label)) {
      // Runs after all three outcomes, but the WHERE clause lets a suggestion fill only a missing
      // or empty name. Matching no row is not an error.
      auto labelled = database::run_statement(
          conn, "UPDATE speaker SET label = ?1 WHERE id = ?2 AND (label IS NULL OR label = '')",
          label, speaker_id);
      if (!labelled) return fail("Failed to set speaker label: {}", labelled.error().message);
    }
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit bind txn: {}", committed.error().message);
  return outcome;
}

Status unbind_speaker_email(database::DbPool& pool, std::string_view email) {
  const std::string normalized = normalize_email(email);
  if (normalized.empty()) return {};
  const auto failed = [](const Error& e) { return fail("Failed to unbind email: {}", e.message); };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // Deleting an address that has no binding succeeds as well, since the number of deleted rows is
  // not looked at.
  auto deleted = database::run_statement(writer->connection(),
                                         "DELETE FROM speaker_email WHERE email = ?1", normalized);
  if (!deleted) return failed(deleted.error());
  return {};
}

// A move rewrites createdAt, so a moved address counts from its move, while a re-bind to the same
// speaker keeps its place.
Result<std::vector<SpeakerEmail>> get_emails_for_speaker(database::DbPool& pool,
                                                         std::string_view speaker_id) {
  return database::read_strict_list<SpeakerEmail>(
      pool,
      "SELECT speakerId, email, source, createdAt FROM speaker_email WHERE speakerId = ?1 "
      "ORDER BY createdAt ASC",
      {"Failed to prepare get_emails_for_speaker: ", "Failed to query speaker emails: ",
       "Failed to query speaker emails: ", "Failed to collect speaker emails: "},
      speaker_email_from_row, speaker_id);
}

Result<std::vector<ContactEmail>> list_contact_emails(database::DbPool& pool) {
  return database::read_strict_list<ContactEmail>(
      pool,
      "SELECT se.email, COALESCE(NULLIF(s.label, ''), se.email) AS label FROM speaker_email se "
      "JOIN speaker s ON s.id = se.speakerId WHERE s.isUser = 0 "
      "ORDER BY LOWER(COALESCE(NULLIF(s.label, ''), se.email)) ASC",
      {"Failed to prepare list_contact_emails: ", "Failed to query contact emails: ",
       "Failed to query contact emails: ", "Failed to collect contact emails: "},
      contact_email_from_row);
}

} // namespace vorma::app::speaker::store
