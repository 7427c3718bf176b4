// A calendar sign-in from the application's side: the consent run with its
// failures recorded in the calendar status, the finishing step every sign-in
// ends with (status published, events emitted, the browser page answered,
// the loopback server released), and binding the account's e-mail address to
// the user's own speaker.
//
//   auto grant = run_oauth_consent(registry, app, *kind, *config, browser);
//   if (!grant) return fail(grant.error().message);   // the kind's sentence
//   auto id = finish_oauth_sign_in(outcome, registry, app, std::move(*grant));
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/auth/oauth.h"
#include "app/calendar/provider_kind.h"
#include "app/calendar/registry.h"
#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::calendar {

// What a sign-in works with. Its steps block (the consent waits up to five
// minutes for the browser), so the sign-in commands are rows of the blocking
// pool; database and credential-store steps then run on that same thread.
struct SignInContext {
  AppHandle& app;
  std::shared_ptr<ProviderRegistry> registry;
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<settings::SettingsStore> settings; // handed to the polling start
  auth::OpenBrowser open_browser;
  std::chrono::milliseconds consent_timeout = auth::kConsentTimeout;
};

// The context of a command call: the application state's calendar registry,
// library and settings, and the desktop's browser.
Result<SignInContext> sign_in_context(CommandContext& call);

// Opens web addresses through the application's opener (the desktop's
// handler); fails when the application has none.
auth::OpenBrowser app_browser(AppHandle& app);

// The kind a failed consent is recorded with: the kind's consent-failure kind
// for a time-out or a denial, connectionRevoked for a state mismatch,
// adminApprovalRequired for a token error whose description contains
// "AADSTS65001", unexpected for the rest.
CalendarErrorKind consent_error_kind(const auth::OAuthError& error, const ProviderKind& kind);

// The whole consent in the browser (the loopback server on the runtime's
// io_context), given up when the registry's sign-ins are cancelled. A
// failure is recorded with `set_connection_state` as "OAuth flow: {the OAuth
// error's text}" and comes back as the kind's sentence.
Result<auth::ConsentGrant>
run_oauth_consent(ProviderRegistry& registry, AppHandle& app, const ProviderKind& kind,
                  const auth::OAuthProviderConfig& config, const auth::OpenBrowser& open_browser,
                  std::chrono::milliseconds timeout = auth::kConsentTimeout);
// The same through the application's opener.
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
// The detail (logged, not shown) of a sign-in whose ID token names no account.
inline constexpr std::string_view kNoStableAccountId = "id_token missing a stable account id";

// Publishes and announces the outcome, answers the page that delivered the
// code and releases the loopback server. Gives the connection id, or the
// text also shown on the page.
Result<std::string> finish_oauth_sign_in(SignInOutcome outcome, ProviderRegistry& registry,
                                         AppHandle& app, auth::ConsentGrant grant);

// After a sign-in that connected `connection_id`: its first sync, then the
// polling start. Their outcomes are their own.
void sync_after_sign_in(SignInContext& context, std::string_view connection_id);

// Binds `email` to the user's own speaker (made as "You" when the library has
// none), moving it from another speaker; failures are only logged. Blocking.
void bind_account_email_to_user(database::DbPool& db, std::string_view email);

} // namespace vorma::app::calendar
