// A calendar sign-in from the application's side: the consent run with its
// failures recorded in the calendar status, the finishing step every sign-in
// ends with (status published, events emitted, the browser page answered,
// the loopback server released), and binding the account's e-mail address to
// the user's own speaker.
//
//   auto grant = run_oauth_consent(registry, app, *kind, *config);
//   if (!grant) return fail(grant.error().message);   // the kind's sentence
//   auto id = finish_oauth_sign_in(outcome, registry, app, std::move(*grant));
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/auth/oauth.h"
#include "app/calendar/provider_kind.h"
#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

// The whole consent in the browser (the loopback server on the runtime's
// io_context, the desktop's handler for web addresses). A failure is recorded
// with `set_connection_state` and comes back as the kind's sentence.
Result<auth::ConsentGrant> run_oauth_consent(ProviderRegistry& registry, AppHandle& app,
                                             const ProviderKind& kind,
                                             const auth::OAuthProviderConfig& config);

namespace sign_in {
struct Connected {
  std::string connection_id;
  std::vector<std::string> removed_meeting_ids;
};
struct NoMatchingConnection {
  std::string message;
};
struct ConnectionGone {};
struct Failed {
  CalendarError error;
};
} // namespace sign_in
using SignInOutcome = std::variant<sign_in::Connected, sign_in::NoMatchingConnection,
                                   sign_in::ConnectionGone, sign_in::Failed>;

inline constexpr std::string_view kConnectionGone = "This calendar account is no longer connected.";

// Publishes and announces the outcome, answers the page that delivered the
// code and releases the loopback server. Gives the connection id, or the
// text also shown on the page.
Result<std::string> finish_oauth_sign_in(SignInOutcome outcome, ProviderRegistry& registry,
                                         AppHandle& app, auth::ConsentGrant grant);

// Binds `email` to the user's own speaker (moving it from another speaker);
// failures are only logged.
void bind_account_email_to_user(database::DbPool& db, std::string_view email);

} // namespace vorma::app::calendar
