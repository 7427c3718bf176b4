// Reconnecting an account whose tokens stopped working: a new sign-in whose
// grant is proven (it lists the calendars under a throw-away entry) before it
// replaces the connection's tokens and provider.
//
//   {"calendar_reconnect_oauth", 21, CommandMode::Async, calendar_reconnect_oauth_command},
#pragma once

#include <string>
#include <string_view>

#include "app/auth/oauth_types.h"
#include "app/calendar/oauth_consent.h"
#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// "You signed in with a different account. Sign in as {label} to reconnect
// this calendar." (or the text without a label).
std::string reconnect_mismatch_message(const std::optional<std::string>& account_label);

// Under the connection's lock: the grant checked, stored, a new provider
// registered (the old one's status marked replaced), the calendars
// reconciled, the row marked connected and the e-mail bound.
SignInOutcome reconnect_with_grant_check(std::string_view connection_id, const ProviderKind& kind,
                                         const auth::OAuthProviderConfig& config,
                                         const auth::OAuthTokens& tokens,
                                         const AccountIdentity& identity,
                                         ProviderRegistry& registry, database::DbPool& db,
                                         AppHandle& app);

// `connectionId`. Answers the connection id.
CommandResult calendar_reconnect_oauth_command(CommandContext& call);

} // namespace vorma::app::calendar
