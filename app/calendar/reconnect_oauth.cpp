/*
 * Repairs an existing OAuth connection with a new sign-in in the browser. The row is read, the
 * consent runs, and the ID token must name the account that the connection belongs to. The fresh
 * tokens then have to list calendars from a temporary credential entry before they replace the
 * stored ones. After that the registry entry is swapped, the calendars are reconciled and the row
 * is marked connected, all under the connection's lock. Once there is a grant, each result is a
 * SignInOutcome, which finish_oauth_sign_in turns into the connection id or an error.
 */
#include "app/calendar/reconnect_oauth.h"

#include <exception>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/auth/id_token.h"
#include "app/calendar/connection_status.h"
#include "app/calendar/internal/guarded_step.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/reconcile.h"
#include "vorma-core/ascii.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

using internal::guarded_step;

constexpr std::string_view kTarget = "vorma_app::calendar::reconnect_oauth";

CalendarError unexpected(std::string message) {
  return CalendarError{std::move(message), CalendarErrorKind::Unexpected};
}

// The view borrows the caller's string, so the optional passed in must outlive it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The row by id; a step that broke is "connection read task panicked: {}".
Result<std::optional<CalendarConnection>> read_connection(database::DbPool& db,
                                                          std::string_view id) {
  return guarded_step("connection read", [&] { return fetch_calendar_connection(db, id); });
}

// The fresh grant under a throw-away credential-store entry, deleted again
// when this goes, whatever happened in between.
class TemporaryGrant {
public:
  // Each check gets its own entry name, for "c1" the text "c1-grant-check-" and a new uuid, so it
  // touches neither the tokens stored under "c1" nor those of another check.
  TemporaryGrant(std::shared_ptr<const auth::OAuthProviderConfig> config,
                 std::string_view connection_id,
                 std::shared_ptr<credentials::CredentialStore> store)
      : connection_id_(connection_id),
        account_(std::move(config), fmt::format("{}-grant-check-{}", connection_id, new_uuid_v4()),
                 std::move(store)) {}
  // Not copyable, because a copy's destructor would delete the same bundle a second time.
  TemporaryGrant(const TemporaryGrant&) = delete;
  TemporaryGrant& operator=(const TemporaryGrant&) = delete;
  ~TemporaryGrant() {
    // Nothing was saved, so there is nothing to delete. A failed deletion below can only be
    // logged, as a destructor has no way to return it.
    if (!stored_) return;
    if (auto purged = delete_oauth_bundle(account_); !purged)
      log::warn(kTarget, "Calendar [{}]: purging the grant check's tokens: {}", connection_id_,
                purged.error().message);
  }

  Status store(const auth::OAuthTokens& tokens, std::string_view account_id) {
    auto saved = save_oauth_tokens(account_, tokens, account_id);
    stored_ = saved.has_value();
    return saved;
  }
  // This is the temporary entry's name, which the provider under test needs; the real connection's
  // id is kept in connection_id_ for the log line.
  const std::string& connection_id() const { return account_.connection_id(); }

private:
  std::string connection_id_;
  OAuthAccount account_;
  // Set by a successful store; it arms the deletion in the destructor.
  bool stored_ = false;
};

// Proves that the fresh tokens can list the account's calendars before they
// replace the connection's own.
std::expected<void, CalendarError>
check_grant(std::string_view connection_id, const ProviderKind& kind,
            std::shared_ptr<const auth::OAuthProviderConfig> config,
            const auth::OAuthTokens& tokens, const AccountIdentity& identity,
            ProviderRegistry& registry) {
  // Declared ahead of the provider, so on every return the provider is gone before the tokens it
  // was built on are deleted.
  TemporaryGrant grant(std::move(config), connection_id, registry.credential_store());
  if (auto saved = grant.store(tokens, identity.account_id); !saved)
    return std::unexpected(
        unexpected(fmt::format("token save for check: {}", saved.error().message)));
  // The provider receives only an id and the store, so the temporary id is what leads it to the
  // fresh tokens.
  auto provider = kind.instantiate(grant.connection_id(), registry.credential_store());
  if (!provider)
    return std::unexpected(
        unexpected(fmt::format("provider build for check: {}", provider.error().message)));
  auto calendars = (*provider)->list_calendars();
  // The result no longer needs the provider, so it is released here for success and failure alike.
  provider->reset();
  if (!calendars) {
    CalendarError error = std::move(calendars.error());
    // For Microsoft a token refresh failure becomes mailboxUnavailable; for Google the replacement
    // is the same kind, so nothing changes. Other kinds and the message text are left as they are.
    if (error.kind == CalendarErrorKind::TokenRefreshFailure) error.kind = kind.auth_failure_kind;
    return std::unexpected(std::move(error));
  }
  return {};
}

struct Registered {
  ProviderEntry entry;
  std::optional<std::string> previous_label;
};

// Puts the new provider in place of the connection's entry. A sync still
// running on the old entry sees it marked replaced and drops its late results.
Registered register_reconnected(ProviderRegistry& registry, std::string_view connection_id,
                                const ProviderKind& kind, const AccountIdentity& identity,
                                std::shared_ptr<CalendarProvider> provider) {
  // The new entry needs a cell of its own: the old cell has to keep its replaced mark for syncs
  // still holding it, while the new one must not carry that mark.
  auto status = std::make_shared<ConnectionStatusCell>();
  std::optional<std::string> previous_label;
  if (auto old = registry.find_provider(connection_id)) {
    previous_label = old->account_label;
    // Marking and copying share one lock. A report from a sync on the old entry comes either
    // before the copy, and is carried over, or after it, and finds the mark.
    std::lock_guard lock(old->status->mutex);
    old->status->status.replaced = true;
    status->status = old->status->status;
    // The copy took the mark along; left in place, it would make syncs on the new entry drop their
    // results too.
    status->status.replaced = false;
  }
  // A sign-in that brings no label keeps the previous one, so the account does not lose its name
  // in the registry.
  ProviderEntry entry{
      .id = std::string(connection_id),
      .provider_kind = std::string(kind.name),
      .account_label = identity.label ? identity.label : previous_label,
      .provider = std::move(provider),
      .status = std::move(status),
  };
  registry.register_provider(entry);
  // The old label is returned separately because the entry may already hold the new one, and the
  // caller compares the old one with the sign-in's email.
  return {std::move(entry), std::move(previous_label)};
}

// The connection's calendar list brought in step with the account; gives
// the meetings that went with vanished calendars.
std::vector<std::string> reconcile_calendars(const ProviderEntry& entry, database::DbPool& db) {
  // A failure becomes a warning and an empty list of meetings, since the fresh tokens are already
  // stored and the reconnect is not undone.
  auto failed = [&](std::string_view why) {
    log::warn(kTarget, "Calendar [{}]: seeding on reconnect: {}", entry.id, why);
    return std::vector<std::string>();
  };
  // The calendars are listed again through the final provider, as check_grant discards the list it
  // fetched.
  auto calendars = entry.provider->list_calendars();
  if (!calendars) return failed(calendars.error().message);
  auto pruned = reconcile_connection_calendars(entry, *calendars, db);
  if (!pruned) return failed(pruned.error().message);
  return std::move(*pruned);
}

// Connected again, in memory and in the row. The status stays locked until
// the row is written, so no sync report lands between the two.
void persist_reconnected(const ProviderEntry& entry, database::DbPool& db) {
  std::lock_guard lock(entry.status->mutex);
  entry.status->status.state = ConnectionState::Connected;
  entry.status->status.last_error.reset();
  auto marked = guarded_step("status", [&] {
    return mark_connection_reconnected(db, entry.id, view_of(entry.account_label));
  });
  // The connection counts as connected in memory even if the row could not be written.
  if (!marked)
    log::warn(kTarget, "Calendar [{}]: persisting the reconnected row: {}", entry.id,
              marked.error().message);
}

// Who signed in decides: only the connection's own account repairs it.
SignInOutcome reconnect_outcome(SignInContext& context, const CalendarConnection& requested,
                                const ProviderKind& kind,
                                std::shared_ptr<const auth::OAuthProviderConfig> config,
                                const auth::OAuthTokens& tokens) {
  auto identity = auth::decode_id_token(tokens, kind.account_identity);
  // Without an account id there is nothing to match against a connection, so this ends before any
  // token is stored.
  if (!identity) return sign_in::Failed{unexpected(std::string(kNoStableAccountId))};

  auto holder = guarded_step("connection lookup", [&] {
    return find_connection_by_account(*context.db, kind.name, identity->account_id);
  });
  if (!holder) return sign_in::Failed{unexpected(holder.error().message)};
  // When "c1" is being repaired, signing in with the account of "c2" is logged and refused, an
  // account that no connection holds is refused without this log line, and only the account of
  // "c1" goes on.
  if (*holder && (*holder)->id != requested.id)
    log::warn(kTarget, "Calendar [{}]: reconnect signed in with the account of connection {}",
              requested.id, (*holder)->id);
  if (!*holder || (*holder)->id != requested.id)
    return sign_in::NoMatchingConnection{reconnect_mismatch_message(requested.account_label)};
  return reconnect_with_grant_check(requested.id, kind, std::move(config), tokens, *identity,
                                    *context.registry, *context.db);
}

} // namespace

std::string reconnect_mismatch_message(const std::optional<std::string>& account_label) {
  if (!account_label)
    return "You signed in with a different account. Sign in with the account this calendar was "
           "connected with.";
  return fmt::format(
      "You signed in with a different account. Sign in as {} to reconnect this calendar.",
      *account_label);
}

SignInOutcome reconnect_with_grant_check(std::string_view connection_id, const ProviderKind& kind,
                                         std::shared_ptr<const auth::OAuthProviderConfig> config,
                                         const auth::OAuthTokens& tokens,
                                         const AccountIdentity& identity,
                                         ProviderRegistry& registry, database::DbPool& db) {
  // Connect, reconnect and disconnect of one connection never overlap.
  auto held = registry.lock_connection(connection_id);

  // The row is read again under the lock, because the consent may have waited a long time in the
  // browser and a disconnect in between would have removed it.
  auto row = read_connection(db, connection_id);
  if (!row) return sign_in::Failed{unexpected(row.error().message)};
  if (!*row) return sign_in::ConnectionGone{};

  // The connection's own tokens stay untouched until this check passes, so a grant that cannot
  // list calendars does not replace them. The config is passed as a copy because it is still
  // needed below.
  if (auto checked = check_grant(connection_id, kind, config, tokens, identity, registry); !checked)
    return sign_in::Failed{std::move(checked.error())};

  // This save puts the fresh tokens under the connection's real id. It must come before
  // instantiate, which is given only that id and the store.
  OAuthAccount account(std::move(config), std::string(connection_id), registry.credential_store());
  if (auto saved = save_oauth_tokens(account, tokens, identity.account_id); !saved)
    return sign_in::Failed{
        unexpected(fmt::format("token save on reconnect: {}", saved.error().message))};
  auto provider = kind.instantiate(std::string(connection_id), registry.credential_store());
  if (!provider)
    return sign_in::Failed{
        unexpected(fmt::format("provider build on reconnect: {}", provider.error().message))};

  // From here on the reconnect stands; what follows reports its own failures.
  auto [entry, previous_label] =
      register_reconnected(registry, connection_id, kind, identity, std::move(*provider));
  std::vector<std::string> removed = reconcile_calendars(entry, db);
  persist_reconnected(entry, db);
  if (identity.email &&
      (!previous_label || ascii_lower(*previous_label) != ascii_lower(*identity.email)))
    bind_account_email_to_user(db, *identity.email);
  log::info(kTarget, "{}: reconnected (connection {})", kind.name, connection_id);
  return sign_in::Connected{.connection_id = std::string(connection_id),
                            .removed_meeting_ids = std::move(removed)};
}

Result<std::string> reconnect_calendar_account(SignInContext& context,
                                               std::string_view connection_id) {
  Result<std::optional<CalendarConnection>> row = fail("not read");
  try {
    row = fetch_calendar_connection(*context.db, connection_id);
  } catch (const std::exception& e) {
    return fail("connection read task panicked: {}", e.what());
  }
  if (!row)
    return fail(set_connection_state(*context.registry, context.app, CalendarErrorKind::Unexpected,
                                     row.error().message));
  if (!*row) return fail(std::string(kConnectionGone));

  // A stored kind without a descriptor, such as "eventKit", gets the same answer as a kind without
  // a client id.
  const ProviderKind* kind = parse_provider_kind((*row)->provider_kind);
  if (kind == nullptr || !provider_kind_available(*kind))
    return fail(std::string(kProviderUnavailable));
  auto config = kind->oauth_config();
  // The connection's lock is not taken yet, so waiting for the browser does not hold up a
  // disconnect of the same connection.
  VORMA_ASSIGN_OR_RETURN(auto grant,
                         run_oauth_consent(*context.registry, context.app, *kind, *config,
                                           context.open_browser, context.consent_timeout));
  // The row from before the consent goes along for the account check and the label in the mismatch
  // message; whether it still exists is checked later, under the lock.
  return reconnect_with_grant(context, **row, *kind, std::move(config), std::move(grant));
}

Result<std::string> reconnect_with_grant(SignInContext& context,
                                         const CalendarConnection& requested,
                                         const ProviderKind& kind,
                                         std::shared_ptr<const auth::OAuthProviderConfig> config,
                                         auth::ConsentGrant grant) {
  // Only the tokens are lent here. The grant itself must stay intact, because finish_oauth_sign_in
  // takes it over together with the outcome, for failures as well.
  SignInOutcome outcome =
      reconnect_outcome(context, requested, kind, std::move(config), grant.tokens);
  VORMA_ASSIGN_OR_RETURN(auto id, finish_oauth_sign_in(std::move(outcome), *context.registry,
                                                       context.app, std::move(grant)));
  // Reached only after a successful sign-in, since the macro above returns on an error.
  sync_after_sign_in(context, id);
  return id;
}

CommandResult calendar_reconnect_oauth_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto connection_id, call.arg<std::string>("connectionId"));
  VORMA_ASSIGN_OR_RETURN(auto context, sign_in_context(call));
  // The command is a row of the blocking pool: the consent waits there for
  // the browser, and every step after it runs there too.
  VORMA_ASSIGN_OR_RETURN(auto id, reconnect_calendar_account(context, connection_id));
  return OrderedJson(std::move(id));
}

} // namespace vorma::app::calendar
