#include "app/calendar/connect_oauth.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/auth/id_token.h"
#include "app/calendar/calendar_connections.h"
#include "app/calendar/internal/guarded_step.h"
#include "app/calendar/reconnect_oauth.h"
#include "app/calendar/sync.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

using internal::guarded_step;

constexpr std::string_view kTarget = "vorma_app::calendar::connect_oauth";

CalendarError unexpected(std::string message) {
  return CalendarError{std::move(message), CalendarErrorKind::Unexpected};
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The calendars of a new connection's first listing. A token failure right
// after the sign-in means the account has no calendar the grant can read
// (Microsoft: no Outlook mailbox), which the kind words itself.
CalendarResult<std::vector<ProviderCalendar>> first_calendars(CalendarProvider& provider,
                                                              const ProviderKind& kind) {
  auto calendars = provider.list_calendars();
  if (!calendars) {
    CalendarError error = std::move(calendars.error());
    if (error.kind == CalendarErrorKind::TokenRefreshFailure) error.kind = kind.auth_failure_kind;
    return std::unexpected(std::move(error));
  }
  if (calendars->empty())
    return std::unexpected(unexpected("provider returned no calendars for this account"));
  return calendars;
}

// Tokens, row, provider and calendars of a new connection, each step only
// after the one before succeeded. Gives the provider.
CalendarResult<std::shared_ptr<CalendarProvider>>
store_new_connection(SignInContext& context, const ProviderKind& kind, OAuthAccount& account,
                     const auth::OAuthTokens& tokens, const AccountIdentity& identity) {
  const std::string& id = account.connection_id();
  if (auto saved = save_oauth_tokens(account, tokens, identity.account_id); !saved)
    return std::unexpected(unexpected(fmt::format("token save: {}", saved.error().message)));

  auto inserted = guarded_step("insert", [&] {
    return insert_calendar_connection(*context.db, id, kind.name, identity.account_id,
                                      view_of(identity.label));
  });
  if (!inserted) return std::unexpected(unexpected(inserted.error().message));

  auto provider = kind.instantiate(id, context.registry->credential_store());
  if (!provider)
    return std::unexpected(unexpected(fmt::format("provider build: {}", provider.error().message)));

  VORMA_ASSIGN_OR_RETURN(auto calendars, first_calendars(**provider, kind));

  // What the seeding prunes is the sync's business; a new connection has no meetings yet.
  auto seeded =
      guarded_step("seed", [&] { return seed_calendar_source_states(*context.db, id, calendars); });
  if (!seeded)
    return std::unexpected(unexpected(fmt::format("seed calendars: {}", seeded.error().message)));
  return std::move(*provider);
}

// A connection for an account no row holds yet; rolled back whole when a
// step fails. The caller holds the account's lock.
SignInOutcome create_connection(SignInContext& context, const ProviderKind& kind,
                                std::shared_ptr<const auth::OAuthProviderConfig> config,
                                const auth::OAuthTokens& tokens, const AccountIdentity& identity) {
  const std::string id = new_uuid_v4();
  OAuthAccount account(std::move(config), id, context.registry->credential_store());
  auto provider = store_new_connection(context, kind, account, tokens, identity);
  if (!provider)
    return sign_in::Failed{rollback_connect(*context.db, id, account, std::move(provider.error()))};

  // The id is new, so no entry is replaced and no per-connection lock is needed.
  context.registry->register_provider(ProviderEntry{
      .id = id,
      .provider_kind = std::string(kind.name),
      .account_label = identity.label,
      .provider = std::move(*provider),
      .status = std::make_shared<ConnectionStatusCell>(),
  });
  log::info(kTarget, "{}: connected (connection {})", kind.name, id);
  if (identity.email) bind_account_email_to_user(*context.db, *identity.email);
  return sign_in::Connected{.connection_id = id, .removed_meeting_ids = {}};
}

// Who signed in decides: an account a row holds is reconnected, any other
// one connected anew.
SignInOutcome connect_outcome(SignInContext& context, const ProviderKind& kind,
                              std::shared_ptr<const auth::OAuthProviderConfig> config,
                              const auth::OAuthTokens& tokens) {
  auto identity = auth::decode_id_token(tokens, kind.account_identity);
  if (!identity) return sign_in::Failed{unexpected(std::string(kNoStableAccountId))};

  // Held from the lookup to the new row: a second sign-in of the same
  // account, finished meanwhile, then finds that row and reconnects it
  // instead of making a twin (or seeing a half-made connection).
  auto account_held = context.registry->lock_account(kind.name, identity->account_id);
  auto existing = guarded_step("connection lookup", [&] {
    return find_connection_by_account(*context.db, kind.name, identity->account_id);
  });
  if (!existing) return sign_in::Failed{unexpected(existing.error().message)};
  if (*existing)
    return reconnect_with_grant_check((*existing)->id, kind, std::move(config), tokens, *identity,
                                      *context.registry, *context.db);
  return create_connection(context, kind, std::move(config), tokens, *identity);
}

} // namespace

Result<std::string> connect_calendar_account(SignInContext& context, const ProviderKind& kind) {
  auto config = kind.oauth_config();
  VORMA_ASSIGN_OR_RETURN(auto grant,
                         run_oauth_consent(*context.registry, context.app, kind, *config,
                                           context.open_browser, context.consent_timeout));
  return connect_with_grant(context, kind, std::move(config), std::move(grant));
}

Result<std::string> connect_with_grant(SignInContext& context, const ProviderKind& kind,
                                       std::shared_ptr<const auth::OAuthProviderConfig> config,
                                       auth::ConsentGrant grant) {
  SignInOutcome outcome = connect_outcome(context, kind, std::move(config), grant.tokens);
  VORMA_ASSIGN_OR_RETURN(auto id, finish_oauth_sign_in(std::move(outcome), *context.registry,
                                                       context.app, std::move(grant)));
  sync_after_sign_in(context, id);
  return id;
}

CalendarError rollback_connect(database::DbPool& db, std::string_view connection_id,
                               OAuthAccount& account, CalendarError error) {
  log::error(kTarget, "Calendar [{}]: rolling back connect ({}): {}", connection_id,
             calendar_error_log_name(error.kind), error.message);
  if (auto purged = delete_oauth_bundle(account); !purged)
    log::warn(kTarget, "Calendar [{}]: token purge in rollback: {}", connection_id,
              purged.error().message);

  std::optional<std::string> cleanup_failure;
  try {
    if (auto deleted = delete_calendar_connection(db, connection_id); !deleted)
      cleanup_failure = fmt::format("delete failed: {}", deleted.error().message);
  } catch (const std::exception& e) {
    cleanup_failure = fmt::format("delete task panicked: {}", e.what());
  }
  if (cleanup_failure)
    log::warn(kTarget, "Calendar [{}]: DB cleanup in rollback: {}", connection_id,
              *cleanup_failure);
  return error;
}

CommandResult calendar_connect_oauth_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto kind_name, call.arg<std::string>("kind"));
  const ProviderKind* kind = parse_provider_kind(kind_name);
  if (kind == nullptr || !provider_kind_available(*kind))
    return fail(std::string(kProviderUnavailable));
  VORMA_ASSIGN_OR_RETURN(auto context, sign_in_context(call));
  // The command is a row of the blocking pool: the consent waits there for
  // the browser, and every step after it runs there too.
  VORMA_ASSIGN_OR_RETURN(auto id, connect_calendar_account(context, *kind));
  return OrderedJson(std::move(id));
}

} // namespace vorma::app::calendar
