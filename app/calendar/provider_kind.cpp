/*
 * Turns the kind names "google" and "microsoft" into static descriptors and works out the client
 * settings and addresses they use. A descriptor's oauth_config is a lambda with a static of its
 * own, so looking a kind up reads no settings; the first oauth_config call does, and later changes
 * to the environment no longer reach that config. The service roots keep no such state. Addresses
 * go through the check in calendar_endpoint, while client ids and the secret only pass the
 * emptiness test in setting.
 */
#include "app/calendar/provider_kind.h"

#include <cstdlib>

#include "app/auth/id_token.h"
#include "app/calendar/google/google_provider.h"
#include "app/calendar/microsoft/graph_provider.h"
#include "app/http/http_client.h"
#include "vorma-core/log.h"

// Settings of the build (app/CMakeLists.txt); empty leaves a kind unavailable.
#ifndef VORMA_GOOGLE_CLIENT_ID
#define VORMA_GOOGLE_CLIENT_ID ""
#endif
#ifndef VORMA_GOOGLE_CLIENT_SECRET
#define VORMA_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef VORMA_MICROSOFT_CLIENT_ID
#define VORMA_MICROSOFT_CLIENT_ID ""
#endif

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar";

constexpr std::string_view kGoogleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view kGoogleToken = "https://oauth2.googleapis.com/token";
constexpr std::string_view kMicrosoftAuthority = "https://login.microsoftonline.com/common";
constexpr std::string_view kGraphRoot = "https://graph.microsoft.com/v1.0";
constexpr std::string_view kGoogleCalendarRoot = "https://www.googleapis.com/calendar/v3";

// The environment's value when set and not empty, else the build's.
std::string setting(const char* env_name, std::string_view built) {
  // An empty variable counts as unset, so setting it to "" cannot switch off a kind that the build
  // gives a client id.
  const char* given = std::getenv(env_name);
  return given != nullptr && given[0] != '\0' ? std::string(given) : std::string(built);
}

// A base that paths are appended to, without its trailing slashes.
std::string base_address(const char* env_name, std::string_view fixed) {
  std::string address = calendar_endpoint(env_name, fixed);
  while (address.ends_with('/'))
    address.pop_back();
  return address;
}

std::shared_ptr<const auth::OAuthProviderConfig> build_google_config() {
  auth::OAuthProviderConfig config;
  config.name = "google";
  config.authorize_url = calendar_endpoint("VORMA_GOOGLE_AUTHORIZE_URL", kGoogleAuthorize);
  config.token_url = calendar_endpoint("VORMA_GOOGLE_TOKEN_URL", kGoogleToken);
  config.client_id = setting("VORMA_GOOGLE_CLIENT_ID", VORMA_GOOGLE_CLIENT_ID);
  config.scopes = {"https://www.googleapis.com/auth/calendar.calendarlist.readonly",
                   "https://www.googleapis.com/auth/calendar.events.readonly", "openid", "email"};
  // Google issues a refresh token only for offline access, and on a repeated sign-in only when the
  // consent screen is shown again, so a reconnect depends on the first two parameters.
  config.extra_auth_params = {
      {"access_type", "offline"}, {"prompt", "consent"}, {"include_granted_scopes", "true"}};
  // With no secret configured the field stays unset instead of holding an empty string.
  if (std::string secret = setting("VORMA_GOOGLE_CLIENT_SECRET", VORMA_GOOGLE_CLIENT_SECRET);
      !secret.empty())
    config.client_secret = std::move(secret);
  return std::make_shared<const auth::OAuthProviderConfig>(std::move(config));
}

std::shared_ptr<const auth::OAuthProviderConfig> build_microsoft_config() {
  // Both endpoints are derived from this one authority, so a single override moves them together.
  const std::string authority = base_address("VORMA_MICROSOFT_AUTHORITY", kMicrosoftAuthority);
  auth::OAuthProviderConfig config;
  config.name = "microsoft";
  config.authorize_url = authority + "/oauth2/v2.0/authorize";
  config.token_url = authority + "/oauth2/v2.0/token";
  config.client_id = setting("VORMA_MICROSOFT_CLIENT_ID", VORMA_MICROSOFT_CLIENT_ID);
  // Microsoft returns a refresh token only when offline_access is requested; openid, email and
  // profile ask for the ID-token claims that name the account.
  config.scopes = {"Calendars.Read", "offline_access", "openid", "email", "profile"};
  config.extra_auth_params = {{"prompt", "select_account"}};
  config.scope_on_refresh = true;
  return std::make_shared<const auth::OAuthProviderConfig>(std::move(config));
}

// Built once, on first use, by a thread-safe static initialisation; shared
// read-only afterwards.
const ProviderKind& google_kind() {
  static const ProviderKind kind{
      .name = "google",
      .oauth_config =
          [] {
            static const auto config = build_google_config();
            return config;
          },
      .instantiate = make_google_provider,
      .account_identity = auth::google_account_identity,
      .consent_failure_kind = CalendarErrorKind::ConnectionRevoked,
      .auth_failure_kind = CalendarErrorKind::TokenRefreshFailure,
  };
  return kind;
}

const ProviderKind& microsoft_kind() {
  static const ProviderKind kind{
      .name = "microsoft",
      .oauth_config =
          [] {
            static const auto config = build_microsoft_config();
            return config;
          },
      .instantiate = make_graph_provider,
      .account_identity = auth::microsoft_account_identity,
      .consent_failure_kind = CalendarErrorKind::AdminApprovalRequired,
      .auth_failure_kind = CalendarErrorKind::MailboxUnavailable,
  };
  return kind;
}

} // namespace

const ProviderKind* parse_provider_kind(std::string_view kind) {
  // The pointers refer to function-local statics, so callers may keep them and must not delete
  // them.
  if (kind == "google") return &google_kind();
  if (kind == "microsoft") return &microsoft_kind();
  return nullptr;
}

bool provider_kind_available(const ProviderKind& kind) {
  // The first test matters because calling an empty std::function throws. The call itself builds
  // the config if nobody has yet, so overrides must be in the environment before the first
  // availability check.
  return kind.oauth_config && !kind.oauth_config()->client_id.empty();
}

std::string calendar_endpoint(const char* env_name, std::string_view fixed) {
  const char* given = std::getenv(env_name);
  if (given == nullptr || given[0] == '\0') return std::string(fixed);
  // Tokens and the client secret travel to these addresses.
  if (auto secure = http::require_secure_url(given); !secure) {
    log::warn(kTarget, "Ignoring {}: {}", env_name, secure.error().message);
    // A refused override does not disable the kind; it goes on with the fixed address.
    return std::string(fixed);
  }
  return std::string(given);
}

std::string graph_service_root() { return base_address("VORMA_GRAPH_ROOT", kGraphRoot); }

std::string google_calendar_root() {
  return base_address("VORMA_GOOGLE_CALENDAR_ROOT", kGoogleCalendarRoot);
}

} // namespace vorma::app::calendar
