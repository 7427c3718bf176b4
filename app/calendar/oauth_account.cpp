#include "app/calendar/oauth_account.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/auth/internal/json_members.h"
#include "app/auth/token_endpoint.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/strict_json.h"
#include "vorma-core/utf8.h"

namespace vorma::app::calendar {

namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::oauth_account";

// A JSON string in standard escaping, or null. Invalid UTF-8 cannot reach
// here from `store_oauth_bundle`, which refuses it first.
std::string string_or_null(const std::optional<std::string>& value) {
  if (!value) return "null";
  return Json(*value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The shortest decimal that reads back to the same double, never with an
// exponent (a clock-sized value in exponent form would read back fine but is
// not the form this entry has always had), and ".0" on a whole number.
std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return "null";
  // The longest fixed form of a double is under 330 characters.
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return "boolean";
  case Json::value_t::string: return "string";
  case Json::value_t::array: return "array";
  case Json::value_t::object: return "object";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  case Json::value_t::number_float: return "number";
  default: return "value";
  }
}

// The strict reader's "repeated key `x`" for a key of the bundle object
// itself reads as the bundle's own "duplicate field `x`"; a repeat deeper
// down (inside a skipped value) keeps the reader's text with its place.
// The reader's own words, minus any echo of the text it read (a token).
std::string bundle_reader_message(const std::string& raw) {
  const std::string message = auth::internal::without_echoed_input(raw);
  constexpr std::string_view kRepeated = "repeated key `";
  if (message.starts_with(kRepeated) && message.ends_with('`') &&
      message.find("` in /") == std::string::npos)
    return "duplicate field `" + message.substr(kRepeated.size());
  return message;
}

Result<std::optional<std::string>> optional_string_field(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string())
    return fail("invalid type: {}, expected a string or null for `{}`", json_type_name(*found),
                key);
  return std::optional<std::string>(found->get<std::string>());
}

Result<StoredBundle> bundle_from_json(const Json& json) {
  if (!json.is_object())
    return fail("invalid type: {}, expected struct StoredBundle", json_type_name(json));
  StoredBundle bundle;
  const auto access = json.find("access");
  if (access != json.end() && !access->is_string())
    return fail("invalid type: {}, expected a string for `access`", json_type_name(*access));
  VORMA_ASSIGN_OR_RETURN(bundle.refresh, optional_string_field(json, "refresh"));
  const auto expires_at = json.find("expires_at");
  if (expires_at != json.end() && !expires_at->is_number())
    return fail("invalid type: {}, expected a number for `expires_at`",
                json_type_name(*expires_at));
  VORMA_ASSIGN_OR_RETURN(bundle.scope, optional_string_field(json, "scope"));
  VORMA_ASSIGN_OR_RETURN(bundle.account_id, optional_string_field(json, "account_id"));
  if (access == json.end()) return fail("missing field `access`");
  if (expires_at == json.end()) return fail("missing field `expires_at`");
  bundle.access = access->get<std::string>();
  bundle.expires_at = expires_at->get<double>();
  return bundle;
}

// Why the bundle cannot be written so that it reads back, if it cannot.
std::optional<std::string> unwritable_cause(const StoredBundle& bundle) {
  if (!std::isfinite(bundle.expires_at)) return "`expires_at` is not a finite number";
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {"refresh", &bundle.refresh}, {"scope", &bundle.scope}, {"account_id", &bundle.account_id}};
  if (!is_valid_utf8(bundle.access)) return "`access` is not valid UTF-8";
  for (const auto& [key, value] : texts)
    if (*value && !is_valid_utf8(**value)) return fmt::format("`{}` is not valid UTF-8", key);
  return std::nullopt;
}

// The calendar failure a failed token request stands for.
CalendarErrorKind refresh_failure_kind(const auth::OAuthError& error) {
  namespace e = auth::oauth_error;
  return std::visit(
      [](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, e::ConsentDenied> || std::is_same_v<V, e::StateMismatch>) {
          return CalendarErrorKind::ConnectionRevoked;
        } else if constexpr (std::is_same_v<V, e::TokenEndpoint>) {
          // An admin-consent demand may come with any error code, so it wins.
          if (variant.description.find("AADSTS65001") != std::string::npos)
            return CalendarErrorKind::AdminApprovalRequired;
          if (variant.error == "invalid_scope") return CalendarErrorKind::ScopeMismatch;
          return CalendarErrorKind::TokenRefreshFailure;
        } else if constexpr (std::is_same_v<V, e::InvalidResponse>) {
          return CalendarErrorKind::Unexpected;
        } else {
          return CalendarErrorKind::NetworkFailure;
        }
      },
      error);
}

auth::FormPairs refresh_form(const auth::OAuthProviderConfig& config,
                             const std::string& refresh_token) {
  auth::FormPairs form{{"grant_type", "refresh_token"},
                       {"refresh_token", refresh_token},
                       {"client_id", config.client_id}};
  if (config.client_secret) form.emplace_back("client_secret", *config.client_secret);
  if (config.scope_on_refresh) {
    std::string scopes;
    for (const auto& scope : config.scopes)
      scopes += (scopes.empty() ? "" : " ") + scope;
    form.emplace_back("scope", std::move(scopes));
  }
  return form;
}

CalendarError no_tokens_stored(const OAuthAccount& account) {
  return {fmt::format("no tokens stored for this {} connection", account.kind_name()),
          CalendarErrorKind::ConnectionRevoked};
}

} // namespace

std::string write_stored_bundle(const StoredBundle& bundle) {
  std::string text = R"({"access":)";
  text += string_or_null(bundle.access);
  text += R"(,"refresh":)" + string_or_null(bundle.refresh);
  text += R"(,"expires_at":)" + plain_decimal(bundle.expires_at);
  text += R"(,"scope":)" + string_or_null(bundle.scope);
  text += R"(,"account_id":)" + string_or_null(bundle.account_id);
  text += '}';
  return text;
}

Result<StoredBundle> read_stored_bundle(std::string_view text) {
  auto json = parse_strict_json(text);
  if (!json)
    return fail("Failed to parse OAuth bundle: {}", bundle_reader_message(json.error().message));
  auto bundle = bundle_from_json(*json);
  if (!bundle) return fail("Failed to parse OAuth bundle: {}", bundle.error().message);
  return bundle;
}

std::string oauth_bundle_account(std::string_view kind_name, std::string_view connection_id) {
  return "vorma-oauth-" + std::string(kind_name) + "-" + std::string(connection_id);
}

OAuthAccount::OAuthAccount(std::shared_ptr<const auth::OAuthProviderConfig> config,
                           std::string connection_id,
                           std::shared_ptr<credentials::CredentialStore> store)
    : config_(std::move(config)), connection_id_(std::move(connection_id)),
      store_(std::move(store)) {}

std::optional<StoredBundle> OAuthAccount::cached() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

void OAuthAccount::cache(std::optional<StoredBundle> bundle) {
  std::lock_guard lock(cache_mutex_);
  cache_ = std::move(bundle);
}

Result<std::optional<StoredBundle>> load_oauth_bundle(const OAuthAccount& account) {
  auto secret = account.store().get(kOAuthService, account.bundle_account());
  if (!secret) return fail("OAuth bundle read failed: {}", secret.error().message);
  if (!*secret) return std::optional<StoredBundle>();
  VORMA_ASSIGN_OR_RETURN(StoredBundle bundle, read_stored_bundle(**secret));
  return std::optional<StoredBundle>(std::move(bundle));
}

Status store_oauth_bundle(const OAuthAccount& account, const StoredBundle& bundle) {
  // Refused here rather than stored as a text the reader would reject, which
  // would leave the connection unusable until it is reconnected.
  if (auto cause = unwritable_cause(bundle))
    return fail("Failed to serialise OAuth bundle: {}", *cause);
  auto written =
      account.store().set(kOAuthService, account.bundle_account(), write_stored_bundle(bundle));
  if (!written) return fail("OAuth bundle write failed: {}", written.error().message);
  return {};
}

Status save_oauth_tokens(OAuthAccount& account, const auth::OAuthTokens& tokens,
                         std::string_view account_id) {
  // The ID token was read once at sign-in and is never kept.
  StoredBundle bundle{.access = tokens.access_token,
                      .refresh = tokens.refresh_token,
                      .expires_at = tokens.expires_at,
                      .scope = tokens.scope,
                      .account_id = std::string(account_id)};
  VORMA_TRY(store_oauth_bundle(account, bundle));
  account.cache(std::move(bundle));
  return {};
}

Status delete_oauth_bundle(OAuthAccount& account) {
  auto removed = account.store().remove(kOAuthService, account.bundle_account());
  // The copy stays when the entry stays, so the two never disagree.
  if (!removed) return fail("OAuth bundle delete failed: {}", removed.error().message);
  account.cache(std::nullopt);
  return {};
}

auth::OAuthTokens tokens_from_bundle(const StoredBundle& bundle) {
  return {.access_token = bundle.access,
          .refresh_token = bundle.refresh,
          .scope = bundle.scope,
          .id_token = std::nullopt,
          .expires_at = bundle.expires_at};
}

CalendarResult<std::string> calendar_access_token(OAuthAccount& account) {
  return internal::calendar_access_token(
      account, {.now = now_seconds, .request_token = auth::request_oauth_token});
}

namespace internal {

CalendarResult<std::string> calendar_access_token(OAuthAccount& account,
                                                  const TokenSource& source) {
  std::optional<StoredBundle> bundle = account.cached();
  if (!bundle) {
    auto loaded = load_oauth_bundle(account);
    if (!loaded)
      return std::unexpected(CalendarError{"token load failed: " + loaded.error().message,
                                           CalendarErrorKind::Unexpected});
    if (!*loaded) return std::unexpected(no_tokens_stored(account));
    account.cache(**loaded);
    bundle = std::move(*loaded);
  }

  const double now = std::max(0.0, source.now());
  if (now < bundle->expires_at) return bundle->access;
  if (!bundle->refresh)
    return std::unexpected(CalendarError{"access token expired and no refresh token available",
                                         CalendarErrorKind::TokenRefreshFailure});

  log::info(kTarget, "{} [{}]: access token expired, refreshing", account.kind_name(),
            account.connection_id());
  // No lock is held across the request: two callers may both refresh, and
  // the bundle written last is kept.
  auto granted = source.request_token(account.config().token_url,
                                      refresh_form(account.config(), *bundle->refresh));
  if (!granted)
    return std::unexpected(CalendarError{auth::oauth_error_text(granted.error()),
                                         refresh_failure_kind(granted.error())});

  // What is held now carries the refresh token and account over. An empty
  // copy means the tokens were purged meanwhile: when the store agrees, the
  // connection was forgotten and writing would bring its secret back.
  std::optional<StoredBundle> held = account.cached();
  if (!held) {
    auto reread = load_oauth_bundle(account);
    if (reread && !*reread) return std::unexpected(no_tokens_stored(account));
    // An unreadable store loses nothing: the bundle this refresh began with stands in.
    held = reread ? std::move(*reread) : bundle;
  }
  StoredBundle refreshed{.access = granted->access_token,
                         .refresh = granted->refresh_token ? granted->refresh_token : held->refresh,
                         .expires_at = granted->expires_at,
                         .scope = granted->scope,
                         .account_id = held->account_id};
  if (auto stored = store_oauth_bundle(account, refreshed); !stored)
    return std::unexpected(CalendarError{stored.error().message, CalendarErrorKind::Unexpected});
  account.cache(refreshed);
  return refreshed.access;
}

} // namespace internal

void purge_provider_tokens(OAuthAccount& account) {
  if (auto deleted = delete_oauth_bundle(account); !deleted)
    log::warn(kTarget, "{} [{}]: token purge: {}", account.kind_name(), account.connection_id(),
              deleted.error().message);
}

} // namespace vorma::app::calendar
