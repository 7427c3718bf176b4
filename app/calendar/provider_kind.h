// The calendar account kinds this build serves, "google" and "microsoft":
// each one's OAuth client, how its provider object is built and how its
// sign-in's claims name the account.
//
// Client identifiers (and Google's public client secret) are build-time
// settings; the endpoints are the providers' fixed https addresses. For tests
// each can be overridden from the environment (an endpoint only with https,
// or http on the loopback):
//   VORMA_GOOGLE_CLIENT_ID, VORMA_GOOGLE_CLIENT_SECRET, VORMA_GOOGLE_AUTHORIZE_URL,
//   VORMA_GOOGLE_TOKEN_URL, VORMA_GOOGLE_CALENDAR_ROOT, VORMA_MICROSOFT_CLIENT_ID,
//   VORMA_MICROSOFT_AUTHORITY, VORMA_GRAPH_ROOT.
// The OAuth settings are read once, when a kind's config is first built; the
// service roots on every call. VORMA_MICROSOFT_AUTHORITY replaces
// "https://login.microsoftonline.com/common", before "/oauth2/v2.0/authorize"
// and "/oauth2/v2.0/token".
//
//   const ProviderKind* kind = parse_provider_kind(row.provider_kind);
//   if (!kind) skip();
//   auto provider = kind->instantiate(row.id, store);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/auth/oauth_types.h"
#include "app/calendar/provider.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::calendar {

struct ProviderKind {
  std::string_view name;
  // The kind's OAuth client, built once on first use and then shared.
  std::function<std::shared_ptr<const auth::OAuthProviderConfig>()> oauth_config;
  // A new provider for the connection; "Failed to build HTTP client: {}".
  std::function<Result<std::shared_ptr<CalendarProvider>>(
      const std::string& connection_id, std::shared_ptr<credentials::CredentialStore> store)>
      instantiate;
  std::function<std::optional<AccountIdentity>(const IdTokenClaims&)> account_identity;
  // Recorded when the consent times out or is denied: connectionRevoked
  // (google), adminApprovalRequired (microsoft).
  CalendarErrorKind consent_failure_kind;
  // Replaces tokenRefreshFailure when listing calendars fails while an
  // account is connected or its grant checked: tokenRefreshFailure (google),
  // mailboxUnavailable (microsoft).
  CalendarErrorKind auth_failure_kind;
};

// The kind named exactly "google" or "microsoft"; none for any other text.
const ProviderKind* parse_provider_kind(std::string_view kind);

// Whether this build (or the environment) gives the kind a client id; without
// one connect and reconnect refuse before the browser opens.
bool provider_kind_available(const ProviderKind& kind);
inline constexpr std::string_view kProviderUnavailable =
    "This calendar provider isn't available in this build.";

// The address in `env_name` when it is set and https (or http on the
// loopback), else `fixed`; a refused override is logged as a warning.
std::string calendar_endpoint(const char* env_name, std::string_view fixed);

// The service roots the providers send their reads to, without a trailing
// slash.
std::string graph_service_root();   // https://graph.microsoft.com/v1.0
std::string google_calendar_root(); // https://www.googleapis.com/calendar/v3

} // namespace vorma::app::calendar
