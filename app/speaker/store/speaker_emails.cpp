#include "app/speaker/store/speaker_emails.h"

#include "app/speaker/speaker_defaults.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

std::string normalize_email(std::string_view email) { return speaker::normalize_email(email); }

OrderedJson bind_outcome_json(const BindOutcome& outcome) { return {}; }

OrderedJson speaker_email_json(const SpeakerEmail& email) { return {}; }

OrderedJson contact_email_json(const ContactEmail& contact) { return {}; }

Result<BindOutcome> bind_speaker_email(database::DbPool& pool, std::string_view speaker_id,
                                       std::string_view email, std::string_view source,
                                       const std::optional<std::string>& suggested_label) {
  return fail("not built yet");
}

Status unbind_speaker_email(database::DbPool& pool, std::string_view email) {
  return fail("not built yet");
}

Result<std::vector<SpeakerEmail>> get_emails_for_speaker(database::DbPool& pool,
                                                         std::string_view speaker_id) {
  return fail("not built yet");
}

Result<std::vector<ContactEmail>> list_contact_emails(database::DbPool& pool) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
