/*
 * Carries a calendar sign-in from the browser consent to what the application records, announces
 * and shows. run_oauth_consent waits for the grant and records a failure in the registry's
 * calendar status. Once the caller has settled on a SignInOutcome, finish_oauth_sign_in lets the
 * matching outcome_result overload turn it into a connection id or a text, gives that answer to
 * the waiting page and only then releases the loopback server. sync_after_sign_in and
 * bind_account_email_to_user return nothing, so their failures do not change the result of the
 * sign-in.
 */
#include "app/calendar/oauth_consent.h"

#include <exception>
#include <type_traits>
#include <utility>

#include "app/calendar/connection_status.h"
#include "app/calendar/polling.h"
#include "app/calendar/sync.h"
#include "app/database/invalidation.h"
#include "app/frame/runtime_io.h"
#include "app/frame/state.h"
#include "app/speaker/store/speaker_emails.h"
#include "app/speaker/store/speakers.h"
#include "platform/shell/opener.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::oauth_consent";

// The source of a binding made because the user signed in with the address.
constexpr std::string_view kCalendarConnectSource = "calendar-connect";
constexpr std::string_view kUserSpeakerLabel = "You";

// The result of one sign-in outcome: the connection id or the text to show.
Result<std::string> outcome_result(sign_in::Connected& connected, ProviderRegistry& registry,
                                   AppHandle& app) {
  // Listeners get the status first, then the invalidation, then one event per removed meeting in
  // the order given. Removed ids m2 and m1 therefore produce four events, ending with m2 and then
  // m1.
  publish_connection_status(registry, app);
  database::emit_db_invalidated(app,
                                {database::DbDomain::Upcoming, database::DbDomain::MeetingChrome});
  for (const std::string& meeting_id : connected.removed_meeting_ids)
    database::emit_meeting_gone(app, meeting_id);
  return connected.connection_id;
}
Result<std::string> outcome_result(sign_in::NoMatchingConnection& mismatch, ProviderRegistry&,
                                   AppHandle&) {
  log::warn(kTarget, "Calendar: reconnect signed in with an account no row holds");
  // The message passes through unchanged and no connection state is set, so an error recorded
  // earlier stays as it was.
  return fail(mismatch.message);
}
Result<std::string> outcome_result(sign_in::ConnectionGone&, ProviderRegistry&, AppHandle&) {
  log::info(kTarget, "Calendar: reconnect refused, the row was disconnected meanwhile");
  return fail(std::string(kConnectionGone));
}
Result<std::string> outcome_result(sign_in::Failed& failed, ProviderRegistry& registry,
                                   AppHandle& app) {
  // set_connection_state records the error and hands back the text to show. The detail, such as
  // "HTTP 429: slow down", goes to the log, while the user reads the sentence for its kind.
  return fail(set_connection_state(registry, app, failed.error.kind, failed.error.message));
}

// The binding itself, on the caller's (blocking) thread.
Result<speaker::store::BindOutcome> bind_to_user_speaker(database::DbPool& db,
                                                         std::string_view email) {
  // A failed lookup returns here, so it is not mistaken for a library without a user speaker,
  // which would lead to creating one.
  VORMA_ASSIGN_OR_RETURN(auto user, speaker::store::fetch_user_speaker(db));
  std::string speaker_id;
  if (user) {
    speaker_id = user->id;
  } else {
    VORMA_ASSIGN_OR_RETURN(
        auto created, speaker::store::upsert_user_speaker(db, new_uuid_v4(), kUserSpeakerLabel));
    // The id comes from the row the store returned, not from the UUID generated above, so the
    // binding follows what the store actually holds.
    speaker_id = created.id;
  }
  return speaker::store::bind_speaker_email(db, speaker_id, email, kCalendarConnectSource,
                                            std::nullopt);
}

} // namespace

Result<SignInContext> sign_in_context(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  // The context gets its own shared reference, which keeps the registry alive through a consent
  // that can last minutes.
  auto registry = state->calendars;
  if (!registry) return fail("Calendar accounts are not available until start-up has finished");
  // app is held by reference, so the context must not outlive the application handle.
  // consent_timeout is not set here and keeps its default.
  return SignInContext{.app = call.app(),
                       .registry = std::move(registry),
                       .db = std::move(db),
                       .settings = state->settings,
                       .open_browser = app_browser(call.app())};
}

auth::OpenBrowser app_browser(AppHandle& app) {
  // The opener is looked up once, when the function is made. A missing one is reported only when
  // an address is opened, so it reaches the consent run as a browser failure.
  return [opener = app.managed<shell::Opener>()](const std::string& url) -> Status {
    if (!opener) return fail("no web browser is available");
    return opener->open_url(url);
  };
}

CalendarErrorKind consent_error_kind(const auth::OAuthError& error, const ProviderKind& kind) {
  using namespace auth::oauth_error;
  // The lambda is instantiated for every alternative of the error. A newly added type compiles
  // without a change here and falls into the last branch as Unexpected.
  return std::visit(
      [&kind]<class E>([[maybe_unused]] const E& failure) {
        if constexpr (std::is_same_v<E, ConsentTimeout> || std::is_same_v<E, ConsentDenied>) {
          return kind.consent_failure_kind;
        } else if constexpr (std::is_same_v<E, StateMismatch>) {
          return CalendarErrorKind::ConnectionRevoked;
        } else if constexpr (std::is_same_v<E, TokenEndpoint>) {
          // Microsoft's code for "an administrator has to consent first".
          return failure.description.find("AADSTS65001") != std::string::npos
                     ? CalendarErrorKind::AdminApprovalRequired
                     : CalendarErrorKind::Unexpected;
        } else {
          return CalendarErrorKind::Unexpected;
        }
      },
      error);
}

Result<auth::ConsentGrant> run_oauth_consent(ProviderRegistry& registry, AppHandle& app,
                                             const ProviderKind& kind,
                                             const auth::OAuthProviderConfig& config,
                                             const auth::OpenBrowser& open_browser,
                                             std::chrono::milliseconds timeout) {
  // Blocks the calling thread while the loopback server works on the runtime's io_context. The
  // registry's stop token ends the wait early when sign-ins are cancelled.
  auto grant = auth::authorize_with_consent(config, runtime_io_context(app.runtime()), open_browser,
                                            timeout, registry.sign_in_stop());
  // The page is still waiting at this point. The caller now owns the grant and has to settle it,
  // normally through finish_oauth_sign_in.
  if (grant) return std::move(*grant);
  const CalendarErrorKind recorded = consent_error_kind(grant.error(), kind);
  return fail(set_connection_state(registry, app, recorded,
                                   "OAuth flow: " + auth::oauth_error_text(grant.error())));
}

Result<auth::ConsentGrant> run_oauth_consent(ProviderRegistry& registry, AppHandle& app,
                                             const ProviderKind& kind,
                                             const auth::OAuthProviderConfig& config) {
  return run_oauth_consent(registry, app, kind, config, app_browser(app));
}

Result<std::string> finish_oauth_sign_in(SignInOutcome outcome, ProviderRegistry& registry,
                                         AppHandle& app, auth::ConsentGrant grant) {
  // The outcome is resolved before the page is answered, so the page and the caller get the same
  // text. An alternative without an outcome_result overload does not compile.
  Result<std::string> result =
      std::visit([&](auto& value) { return outcome_result(value, registry, app); }, outcome);
  if (result)
    grant.done.succeed();
  else
    grant.done.fail(result.error().message);
  // Lets the loopback server shut down once the page has its answer.
  grant.server_stop = {};
  return result;
}

void sync_after_sign_in(SignInContext& context, std::string_view connection_id) {
  // Both pointers are dereferenced here and must be set. The polling start below takes the shared
  // pointers themselves.
  sync_now(context.app, *context.registry, *context.db, connection_id);
  start_calendar_polling(context.app, context.registry, context.db, context.settings);
}

void bind_account_email_to_user(database::DbPool& db, std::string_view email) {
  // A starting value is needed because the assignment happens inside the try block. Its text is
  // not logged, since the catch branch returns.
  Result<speaker::store::BindOutcome> bound = fail("not run");
  try {
    bound = bind_to_user_speaker(db, email);
  } catch (const std::exception& e) {
    log::warn(kTarget, "Calendar sign-in: email bind task panicked: {}", e.what());
    return;
  }
  if (!bound) {
    log::warn(kTarget, "Calendar sign-in: email bind to isUser failed (non-fatal): {}",
              bound.error().message);
    return;
  }
  // Only Moved reads from_speaker_id. Unchanged stays silent, so signing in again with the same
  // address adds no log line.
  switch (bound->kind) {
  case speaker::store::BindOutcome::Kind::Inserted:
    log::info(kTarget, "Calendar sign-in: bound the account email to isUser speaker");
    break;
  case speaker::store::BindOutcome::Kind::Moved:
    log::info(kTarget, "Calendar sign-in: moved the account email from speaker {} to isUser",
              bound->from_speaker_id);
    break;
  case speaker::store::BindOutcome::Kind::Unchanged: break;
  }
}

} // namespace vorma::app::calendar
