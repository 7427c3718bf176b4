// E-mail addresses bound to speakers: every address belongs to at most one
// speaker, is stored normalised, and a binding the user confirmed is never
// downgraded by an automatic re-bind.
//
//   VORMA_ASSIGN_OR_RETURN(auto outcome, bind_speaker_email(pool, id, address,
//                                                            "calendar-connect", std::nullopt));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// The source of a binding the user made by hand; never downgraded.
inline constexpr std::string_view kUserConfirmedSource = "user-confirmed";

// The one form addresses are stored and compared in: Unicode white space
// trimmed, ASCII letters lower-cased, every other character kept.
std::string normalize_email(std::string_view email);

struct SpeakerEmail {
  std::string speaker_id;
  std::string email;
  std::string source; // "user-confirmed", "calendar-connect", "calendar-auto", "assistant-auto"
  double created_at = 0;
  bool operator==(const SpeakerEmail&) const = default;
};

struct ContactEmail {
  std::string email;
  std::string label;
  bool operator==(const ContactEmail&) const = default;
};

struct BindOutcome {
  enum class Kind : std::uint8_t { Inserted, Unchanged, Moved };
  Kind kind = Kind::Inserted;
  std::string from_speaker_id; // Moved only
  bool operator==(const BindOutcome&) const = default;
};

// {"kind": "inserted" | "unchanged" | "moved"[, "from_speaker_id"]}.
OrderedJson bind_outcome_json(const BindOutcome& outcome);
// {"speakerId","email","source","createdAt"} / {"email","label"}.
OrderedJson speaker_email_json(const SpeakerEmail& email);
OrderedJson contact_email_json(const ContactEmail& contact);

// The speaker the normalised address is bound to, if any (nothing for an
// empty address). Failure: "Failed to look up email binding: {}".
Result<std::optional<std::string>> email_owner(database::DbPool& pool, std::string_view email);

// One writer transaction. Failures: "Email is empty", "Failed to begin bind
// txn: {}", "Failed to check speaker exists: {}", "Speaker {} not found",
// "Failed to look up email binding: {}", "Failed to insert email binding:
// {}", "Failed to move email binding: {}", "Failed to update binding source:
// {}", "Failed to set speaker label: {}", "Failed to commit bind txn: {}".
Result<BindOutcome> bind_speaker_email(database::DbPool& pool, std::string_view speaker_id,
                                       std::string_view email, std::string_view source,
                                       const std::optional<std::string>& suggested_label);

// An empty address succeeds untouched. Failure: "Failed to unbind email: {}".
Status unbind_speaker_email(database::DbPool& pool, std::string_view email);

// Oldest first.
Result<std::vector<SpeakerEmail>> get_emails_for_speaker(database::DbPool& pool,
                                                         std::string_view speaker_id);

// Addresses of speakers other than the user, labelled with the speaker's name
// (or the address), sorted by label ignoring ASCII case.
Result<std::vector<ContactEmail>> list_contact_emails(database::DbPool& pool);

} // namespace vorma::app::speaker::store
