/*
 * Front-end commands that bind, unbind and list the e-mail addresses of speakers. Each takes its
 * arguments and the library pool from the call, runs the store function through run_blocking and
 * turns the result into JSON; a step that fails ends the command with its error. The work captures
 * the shared pool and the texts by value, so it owns what it uses. Binding can take two such runs,
 * a look at the current owner and then the write.
 */
#include "app/speaker/store/email_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/speaker/store/speaker_emails.h"
#include "app/text/limits.h"

namespace vorma::app::speaker::store {

CommandResult db_bind_speaker_email_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto email, call.arg<std::string>("email"));
  VORMA_ASSIGN_OR_RETURN(auto label, call.optional_arg<std::string>("suggestedLabel"));
  VORMA_TRY(text::check_email(email));
  // A blank suggestion stands for none; a long one is refused as a label would be.
  if (label && !text::is_blank(*label)) VORMA_TRY(text::check_text(text::kSpeakerLabel, *label));
  // Read after the text checks, so an address that check_email refuses is reported even when this
  // key is missing.
  VORMA_ASSIGN_OR_RETURN(bool force_move, call.arg<bool>("forceMove"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  if (!force_move) {
    // Another person's address is not taken silently: the page asks the user
    // first and repeats the call with forceMove. The bind looks again inside
    // its own transaction, so a change in between is still caught.
    VORMA_ASSIGN_OR_RETURN(auto owner, run_blocking<std::optional<std::string>>(app, [pool, email] {
                             return email_owner(*pool, email);
                           }));
    // An address the speaker already holds goes on to the bind just as a free one does. Another
    // owner ends the command here with the same kind of answer that a completed move gives.
    if (owner && *owner != speaker_id)
      return bind_outcome_json({BindOutcome::Kind::Moved, std::move(*owner)});
  }
  VORMA_ASSIGN_OR_RETURN(
      auto outcome, run_blocking<BindOutcome>(app, [pool, speaker_id, email, label] {
        // The label is handed on as it came, blank or not; the check above skips a blank one
        // without clearing it.
        return bind_speaker_email(*pool, speaker_id, email, kUserConfirmedSource, label);
      }));
  return bind_outcome_json(outcome);
}

CommandResult db_unbind_speaker_email_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto email, call.arg<std::string>("email"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, email] { return unbind_speaker_email(*pool, email); }));
  // A default-made JSON value is null, so success carries no data.
  return OrderedJson();
}

CommandResult db_get_speaker_emails_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto emails,
                         run_blocking<std::vector<SpeakerEmail>>(call.app(), [pool, speaker_id] {
                           return get_emails_for_speaker(*pool, speaker_id);
                         }));
  // Made an array from the start, so a speaker without addresses answers [] and not null.
  OrderedJson json = OrderedJson::array();
  for (const SpeakerEmail& email : emails)
    json.push_back(speaker_email_json(email));
  return json;
}

CommandResult db_list_contact_emails_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto contacts, run_blocking<std::vector<ContactEmail>>(call.app(), [pool] {
                           return list_contact_emails(*pool);
                         }));
  OrderedJson json = OrderedJson::array();
  for (const ContactEmail& contact : contacts)
    json.push_back(contact_email_json(contact));
  return json;
}

} // namespace vorma::app::speaker::store
