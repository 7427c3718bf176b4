// Reconnecting an account whose tokens stopped working: a new sign-in whose
// grant is proven (it lists the calendars under a throw-away entry) before it
// replaces the connection's tokens and provider.
//
//   {"calendar_reconnect_oauth", 21, CommandMode::Blocking, calendar_reconnect_oauth_command},
//
//   auto id = reconnect_calendar_account(context, connection_id);   // on the blocking pool
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/auth/oauth.h"
#include "app/auth/oauth_types.h"
#include "app/calendar/calendar_connections.h"
#include "app/calendar/oauth_consent.h"
#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// "You signed in with a different account. Sign in as {label} to reconnect
// this calendar." (or the text without a label).
std::string reconnect_mismatch_message(const std::optional<std::string>& account_label);

// Under the connection's lock: the grant checked, stored, a new provider
// registered (the old one's status marked replaced), the calendars
// reconciled, the row marked connected and the e-mail bound. Blocking.
SignInOutcome reconnect_with_grant_check(std::string_view connection_id, const ProviderKind& kind,
                                         std::shared_ptr<const auth::OAuthProviderConfig> config,
                                         const auth::OAuthTokens& tokens,
                                         const AccountIdentity& identity,
                                         ProviderRegistry& registry, database::DbPool& db);

// The whole reconnect of `connection_id`: its row, its kind, the sign-in,
// then `reconnect_with_grant`. Gives the connection id or the sentence to
// show. Blocking.
Result<std::string> reconnect_calendar_account(SignInContext& context,
                                               std::string_view connection_id);

// Everything after a successful consent for the connection `requested`: who
// signed in, the grant-checked reconnect when it is that connection's
// account, the finishing step, then the first sync and the polling start.
// An account that another connection holds is refused like a stranger's:
// the user asked to repair this connection, not that one. Blocking.
Result<std::string> reconnect_with_grant(SignInContext& context,
                                         const CalendarConnection& requested,
                                         const ProviderKind& kind,
                                         std::shared_ptr<const auth::OAuthProviderConfig> config,
                                         auth::ConsentGrant grant);

// `connectionId`. Answers the connection id.
CommandResult calendar_reconnect_oauth_command(CommandContext& call);

} // namespace vorma::app::calendar
