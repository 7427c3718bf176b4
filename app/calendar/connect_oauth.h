// Connecting a Google or Microsoft calendar account: the sign-in, then either
// the reconnect of an account already connected or a new connection (tokens,
// row, provider, calendars), rolled back whole when a step fails.
//
//   {"calendar_connect_oauth", 21, CommandMode::Blocking, calendar_connect_oauth_command},
//
//   auto id = connect_calendar_account(context, *kind);   // on the blocking pool
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/auth/oauth.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/oauth_consent.h"
#include "app/calendar/provider_kind.h"
#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// The sign-in for `kind`, then `connect_with_grant`. Gives the connection id
// or the sentence to show. Blocking.
Result<std::string> connect_calendar_account(SignInContext& context, const ProviderKind& kind);

// Everything after a successful consent: who signed in, the reconnect of an
// account already connected or a new connection, the finishing step, then
// the first sync and the polling start. Blocking.
Result<std::string> connect_with_grant(SignInContext& context, const ProviderKind& kind,
                                       std::shared_ptr<const auth::OAuthProviderConfig> config,
                                       auth::ConsentGrant grant);

// Removes what a failed new connection left (its token entry, its row and
// scheduled meetings), logging what cannot be removed, and gives `error`
// back unchanged.
CalendarError rollback_connect(database::DbPool& db, std::string_view connection_id,
                               OAuthAccount& account, CalendarError error);

// `kind`: "google" or "microsoft". Answers the connection id.
CommandResult calendar_connect_oauth_command(CommandContext& call);

} // namespace vorma::app::calendar
