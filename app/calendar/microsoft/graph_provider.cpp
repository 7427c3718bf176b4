/*
 * Builds the Graph provider and carries its requests. make_graph_provider gathers the shared
 * settings and create makes the HTTP client before the object exists. Reads go through graph_get,
 * which calls fetch for the body and unreadable when the decoder rejects it, so network, status
 * and decoding failures all come back as a CalendarError. The account address is looked up on
 * first need and then kept behind a lock.
 */
#include "app/calendar/microsoft/graph_provider.h"

#include <chrono>

#include "app/calendar/http_retry.h"
#include "app/calendar/microsoft/graph_errors.h"
#include "app/calendar/microsoft/graph_event_mapping.h"
#include "app/calendar/microsoft/graph_wire.h"
#include "app/calendar/provider_kind.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "calendar::microsoft";

// Times in UTC and bodies as plain text: the reader interprets no time zones
// and converts no markup.
constexpr std::string_view kPrefer = R"(outlook.timezone="UTC", outlook.body-content-type="text")";

} // namespace

Result<std::shared_ptr<CalendarProvider>>
make_graph_provider(const std::string& connection_id,
                    std::shared_ptr<credentials::CredentialStore> store) {
  // The kind lookup gives null for an unknown name, so it is checked before its settings are used.
  // Sleeper and clock are left unset, which selects the real ones.
  const ProviderKind* kind = parse_provider_kind("microsoft");
  if (kind == nullptr) return fail("The microsoft calendar kind is not part of this build");
  VORMA_ASSIGN_OR_RETURN(
      auto provider, GraphProvider::create(connection_id, {.config = kind->oauth_config(),
                                                           .store = std::move(store),
                                                           .service_root = graph_service_root()}));
  return std::shared_ptr<CalendarProvider>(std::move(provider));
}

Result<std::shared_ptr<GraphProvider>> GraphProvider::create(std::string connection_id,
                                                             GraphProviderSetup setup) {
  auto client = http::HttpClient::create({.timeout = std::chrono::seconds(30)});
  if (!client) return fail("Failed to build HTTP client: {}", client.error().message);
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<GraphProvider>(
      new GraphProvider(std::move(connection_id), std::move(setup), std::move(*client)));
}

// Members are initialised in the order of their declaration: connection_id_ copies the id before
// account_ moves it away, so swapping the two declarations would leave connection_id_ with a
// moved-from string. A given sleeper is held by reference and must outlive the provider.
GraphProvider::GraphProvider(std::string connection_id, GraphProviderSetup setup,
                             http::HttpClient client)
    : connection_id_(connection_id), service_root_(std::move(setup.service_root)),
      account_(std::move(setup.config), std::move(connection_id), std::move(setup.store)),
      http_(std::move(client)), sleeper_(setup.sleeper ? *setup.sleeper : real_sleeper()),
      clock_(setup.clock ? std::move(setup.clock) : std::function<double()>(now_seconds)) {
  // Paths are appended with their own leading slash, so a root ending in "/v1.0/" would otherwise
  // give "/v1.0//me/calendar".
  while (service_root_.ends_with('/'))
    service_root_.pop_back();
}

CalendarResult<std::string> GraphProvider::fetch(const std::string& url,
                                                 std::string_view token) const {
  // The HTTP client logs no headers, so the bearer token goes nowhere but the wire.
  const http::Request request{.method = "GET",
                              .url = url,
                              .headers = {{"Authorization", "Bearer " + std::string(token)},
                                          {"Accept", "application/json"},
                                          {"Prefer", std::string(kPrefer)}},
                              .body = {}};
  auto answer = send_with_retry(http_, request, sleeper_);
  // No answer came at all, so there is no status to judge and the kind is fixed.
  if (!answer)
    return std::unexpected(
        CalendarError{answer.error().message, CalendarErrorKind::NetworkFailure});
  // Anything outside 200 to 299 is a failure, including a redirect that reaches this point.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(graph_response_failure(*answer));
  return std::move(answer->body);
}

// The decoder's detail goes to the debug log; the caller gets the general parse failure, which is
// made without it.
CalendarError GraphProvider::unreadable(const Error& detail) const {
  log::debug(kTarget, "Microsoft [{}]: unreadable Graph answer: {}", connection_id_,
             detail.message);
  return graph_parse_failure();
}

CalendarResult<std::optional<std::string>> GraphProvider::account_address() {
  std::lock_guard lock(address_lookup_);
  // The outer optional says whether the lookup has succeeded, the inner one whether an address was
  // found. A known "none" therefore returns here without a request, while a failed lookup leaves
  // before the assignment and is tried again on the next call.
  if (account_address_) return *account_address_;
  VORMA_ASSIGN_OR_RETURN(auto token, calendar_access_token(account_));
  // Written as it stands: this address's "$" is not encoded.
  VORMA_ASSIGN_OR_RETURN(auto calendar, graph_get(service_root_ + "/me/calendar?$select=owner",
                                                  token, read_graph_default_calendar));
  // A blank owner address counts as none: an empty text would match no
  // calendar's owner and name no attendee.
  account_address_ =
      calendar.owner ? normalize_email(calendar.owner->address) : std::optional<std::string>();
  return *account_address_;
}

void GraphProvider::forget_credentials() { purge_provider_tokens(account_); }

} // namespace vorma::app::calendar
