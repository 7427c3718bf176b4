// Test fixtures for calendar sign-ins: a scratch library, an in-memory
// credential store, a registry, provider kinds whose providers answer by the
// access token stored for their connection (so a test sees which tokens a
// listing used), a token endpoint on the loopback and a browser that follows
// the consent redirect like a user who signs in.
//
//   class Connect : public testing::SignInTest {};
//   TEST_F(Connect, ...) {
//     service_.answer("bad", CalendarError{"HTTP 401", CalendarErrorKind::TokenRefreshFailure});
//     auto id = connect_with_grant(context_, google_, google_.oauth_config(),
//                                  grant(tokens("bad", {{"sub", "g-1"}})));
//   }
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/auth/id_token.h"
#include "app/auth/oauth.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/oauth_consent.h"
#include "app/calendar/provider_kind.h"
#include "app/calendar/registry.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/http/form_encoding.h"
#include "app/http/http_client.h"
#include "app/http/testing/local_http_server.h"
#include "platform/credentials/testing/memory_store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/base64.h"
#include "vorma-core/json.h"

namespace vorma::app::calendar::testing {

// A JWS whose payload is `claims`; the header and signature are not read.
inline std::string id_token_with(const Json& claims) {
  const std::string payload = claims.dump();
  std::string text = base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  for (char& c : text)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + text + ".c2ln";
}

// A token endpoint's grant with the account's claims in its ID token.
inline auth::OAuthTokens tokens(std::string access, const Json& claims) {
  return auth::OAuthTokens{.access_token = access,
                           .refresh_token = "refresh-" + access,
                           .scope = std::nullopt,
                           .id_token = id_token_with(claims),
                           .expires_at = 4'000'000'000.0};
}

inline std::vector<ProviderCalendar> one_calendar() {
  return {ProviderCalendar{.id = "primary@example.com",
                           .label = "Work",
                           .source_label = std::nullopt,
                           .selected = true,
                           .is_primary = true}};
}

// The accounts' calendar service: what `list_calendars` answers for each
// access token, and every connection a provider was built for.
class FakeCalendarService {
public:
  using Listing = CalendarResult<std::vector<ProviderCalendar>>;

  void answer(std::string access_token, Listing listing) {
    std::lock_guard lock(mutex_);
    listings_.insert_or_assign(std::move(access_token), std::move(listing));
  }
  // `before` runs (outside the service's lock) each time a listing with
  // `access_token` is about to answer: a test holds a sign-in there.
  void before_listing(std::string access_token, std::function<void()> before) {
    std::lock_guard lock(mutex_);
    before_listing_.insert_or_assign(std::move(access_token), std::move(before));
  }
  // Building a provider fails from now on.
  void fail_builds(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    build_failure_ = std::move(message);
  }
  std::vector<std::string> built_for() const {
    std::lock_guard lock(mutex_);
    return built_for_;
  }

  Result<std::shared_ptr<CalendarProvider>>
  build(std::shared_ptr<const auth::OAuthProviderConfig> config, const std::string& id,
        std::shared_ptr<credentials::CredentialStore> store) {
    std::lock_guard lock(mutex_);
    built_for_.push_back(id);
    if (build_failure_) return fail(*build_failure_);
    return std::shared_ptr<CalendarProvider>(
        std::make_shared<Provider>(*this, std::move(config), id, std::move(store)));
  }

private:
  // Lists by the access token of the bundle stored for its connection, as a
  // real provider would send it.
  class Provider final : public CalendarProvider {
  public:
    Provider(FakeCalendarService& service, std::shared_ptr<const auth::OAuthProviderConfig> config,
             std::string id, std::shared_ptr<credentials::CredentialStore> store)
        : service_(service), account_(std::move(config), std::move(id), std::move(store)) {}
    CalendarResult<EventsPage> list_events(const std::vector<std::string>&,
                                           const std::optional<std::string>&, double) override {
      return EventsPage{};
    }
    CalendarResult<std::vector<ProviderCalendar>> list_calendars() override {
      auto bundle = load_oauth_bundle(account_);
      if (!bundle) return std::unexpected(CalendarError{bundle.error().message});
      if (!*bundle)
        return std::unexpected(
            CalendarError{"no tokens stored", CalendarErrorKind::ConnectionRevoked});
      return service_.listing((*bundle)->access);
    }
    void forget_credentials() override { purge_provider_tokens(account_); }

  private:
    FakeCalendarService& service_;
    OAuthAccount account_;
  };

  Listing listing(const std::string& access_token) const {
    std::function<void()> before;
    {
      std::lock_guard lock(mutex_);
      if (auto it = before_listing_.find(access_token); it != before_listing_.end())
        before = it->second;
    }
    if (before) before();
    std::lock_guard lock(mutex_);
    auto it = listings_.find(access_token);
    return it == listings_.end() ? Listing(one_calendar()) : it->second;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Listing> listings_;
  std::map<std::string, std::function<void()>> before_listing_;
  std::optional<std::string> build_failure_;
  std::vector<std::string> built_for_;
};

// The kind named `name` ("google" or "microsoft") with the real kind's
// identity rule and error kinds, its token endpoint at `token_url` and its
// providers from `service`.
inline ProviderKind fake_kind(std::string_view name, FakeCalendarService& service,
                              std::string token_url) {
  const bool google = name == "google";
  auto config = std::make_shared<const auth::OAuthProviderConfig>(auth::OAuthProviderConfig{
      .name = std::string(name),
      .authorize_url = "http://127.0.0.1:9/authorize",
      .token_url = std::move(token_url),
      .client_id = "test-client",
      .scopes = {"openid", "email"},
      .extra_auth_params = {},
      .client_secret = google ? std::optional<std::string>("test-secret") : std::nullopt,
      .scope_on_refresh = !google,
  });
  return ProviderKind{
      .name = google ? "google" : "microsoft",
      .oauth_config = [config] { return config; },
      .instantiate =
          [config, &service](const std::string& id,
                             std::shared_ptr<credentials::CredentialStore> store) {
            return service.build(config, id, std::move(store));
          },
      .account_identity = google ? auth::google_account_identity : auth::microsoft_account_identity,
      .consent_failure_kind =
          google ? CalendarErrorKind::ConnectionRevoked : CalendarErrorKind::AdminApprovalRequired,
      .auth_failure_kind =
          google ? CalendarErrorKind::TokenRefreshFailure : CalendarErrorKind::MailboxUnavailable,
  };
}

// A browser that follows the consent address to the loopback redirect, as
// the provider sends a user who signed in (a code) or declined (an error),
// and keeps the page it was shown.
class RedirectingBrowser {
public:
  struct Page {
    long status = 0;
    std::string body;
  };

  ~RedirectingBrowser() {
    for (auto& visit : visits_)
      visit.join();
  }

  // The query the provider appends to the redirect: "code=..." or "error=...".
  void redirect_with(std::string query) { redirect_query_ = std::move(query); }

  auth::OpenBrowser opener() {
    return [this](const std::string& url) -> Status {
      http::FormPairs query = http::decode_form(url.substr(url.find('?') + 1));
      std::string redirect_uri, state;
      for (const auto& [key, value] : query) {
        if (key == "redirect_uri") redirect_uri = value;
        if (key == "state") state = value;
      }
      const std::string target =
          redirect_uri + "?" + redirect_query_ + "&state=" + http::form_encode(state);
      // The page stays open until the sign-in answers it, as a real tab does.
      visits_.emplace_back([this, target] {
        Page page;
        if (auto client = http::HttpClient::create({.timeout = std::chrono::seconds(60)})) {
          auto answer = client->send({.method = "GET", .url = target, .headers = {}, .body = {}});
          page = answer ? Page{answer->status, answer->body} : Page{0, answer.error().message};
        }
        std::lock_guard lock(mutex_);
        pages_.push_back(std::move(page));
      });
      return {};
    };
  }

  // The pages shown so far; call after the sign-in returned.
  std::vector<Page> pages() {
    for (auto& visit : visits_)
      visit.join();
    visits_.clear();
    std::lock_guard lock(mutex_);
    return pages_;
  }

private:
  std::string redirect_query_ = "code=test-code";
  std::vector<std::thread> visits_;
  std::mutex mutex_;
  std::vector<Page> pages_;
};

// A token endpoint's answer granting `granted`.
inline std::string token_response(const auth::OAuthTokens& granted) {
  Json body = {{"access_token", granted.access_token},
               {"token_type", "Bearer"},
               {"expires_in", 3600},
               {"id_token", *granted.id_token}};
  if (granted.refresh_token) body["refresh_token"] = *granted.refresh_token;
  return body.dump();
}

class SignInTest : public database::testing::LibraryTest {
protected:
  SignInTest()
      : app_(shell_, runtime_),
        store_(std::make_shared<credentials::testing::MemoryCredentialStore>()),
        registry_(std::make_shared<ProviderRegistry>(store_)),
        google_(fake_kind("google", service_, token_server_.url("/token"))),
        microsoft_(fake_kind("microsoft", service_, token_server_.url("/token"))) {}

  void SetUp() override {
    LibraryTest::SetUp();
    // The sign-in's own events are what these tests watch: a poll loop would
    // announce its cycles among them, so none is started.
    registry_->polling_slot().finished = std::make_shared<std::atomic<bool>>(false);
    context_.emplace(SignInContext{.app = app_,
                                   .registry = registry_,
                                   .db = pool_,
                                   .settings = nullptr,
                                   .open_browser = browser_.opener(),
                                   .consent_timeout = std::chrono::seconds(30)});
  }

  SignInContext& context() { return *context_; }

  // A consent that granted `granted`; its page and server handles answer no one.
  static auth::ConsentGrant grant(auth::OAuthTokens granted) {
    return auth::ConsentGrant{.tokens = std::move(granted), .done = {}, .server_stop = {}};
  }

  std::optional<std::string> bundle(std::string_view kind, std::string_view connection_id) const {
    return store_->peek(std::string(kKindService), oauth_bundle_account(kind, connection_id));
  }
  // The access token of the bundle stored for the connection, or "none".
  std::string stored_access(std::string_view kind, std::string_view connection_id) const {
    auto text = bundle(kind, connection_id);
    if (!text) return "none";
    auto read = read_stored_bundle(*text);
    return read ? read->access : "unreadable: " + read.error().message;
  }
  // Whether any credential-store entry of a grant check is left.
  bool grant_check_entry_left() const {
    for (const auto& call : store_->calls())
      if (call.account.find("-grant-check-") != std::string::npos &&
          store_->peek(call.service, call.account))
        return true;
    return false;
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }

  static constexpr std::string_view kKindService = kOAuthService;

  http::testing::LocalHttpServer token_server_;
  shell::testing::FakeShell shell_;
  Runtime runtime_{2, 2};
  AppHandle app_;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_;
  std::shared_ptr<ProviderRegistry> registry_;
  FakeCalendarService service_;
  ProviderKind google_;
  ProviderKind microsoft_;
  RedirectingBrowser browser_;
  std::optional<SignInContext> context_;
};

} // namespace vorma::app::calendar::testing
