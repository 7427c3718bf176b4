#include "app/calendar/microsoft/graph_url.h"

#include <memory>

#include <curl/curl.h>
#include <fmt/core.h>

#include "app/http/http_client.h"

namespace vorma::app::calendar {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

CalendarError unexpected_error(std::string message) {
  return {std::move(message), CalendarErrorKind::Unexpected};
}

std::optional<std::string> url_part(const Url& url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
    curl_free(value);
    return std::nullopt;
  }
  std::string out(value);
  curl_free(value);
  return out;
}

} // namespace

CalendarResult<std::string> graph_url(std::string_view service_root,
                                      const std::vector<std::string_view>& segments,
                                      const http::FormPairs& query) {
  Url url(curl_url());
  if (!url) return std::unexpected(unexpected_error("out of memory"));
  const std::string root(service_root);
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, root.c_str(), 0);
      code != CURLUE_OK)
    return std::unexpected(unexpected_error(curl_url_strerror(code)));
  // Only an address with a host has a path to append to.
  const auto host = url_part(url, CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(unexpected_error("base URL"));

  // The root as the parser reads it, without query or fragment; the
  // segments and the query are appended as text, since the parser would
  // rewrite their escapes in lower case.
  curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto text = url_part(url, CURLUPART_URL);
  if (!text) return std::unexpected(unexpected_error("base URL"));
  while (text->ends_with('/'))
    text->pop_back();
  for (const std::string_view segment : segments) {
    if (segment == "." || segment == "..") continue;
    *text += '/';
    *text += encode_path_segment(segment);
  }
  if (!query.empty()) *text += "?" + http::encode_form(query);
  return std::move(*text);
}

CalendarResult<std::string> check_graph_next_link(std::string_view service_root,
                                                  std::string_view link) {
  const auto root = http::url_scheme_and_host(service_root);
  const std::string root_host = root ? root->host : std::string();
  const auto target = http::url_scheme_and_host(link);
  // The real root is https, so this asks for https; a test root on the
  // loopback is plain http, and its own scheme is the one its links carry.
  const bool on_service =
      root && target && target->scheme == root->scheme && target->host == root->host;
  if (!on_service)
    return std::unexpected(CalendarError{fmt::format("nextLink points away from {}", root_host),
                                         CalendarErrorKind::FetchFailed});
  return std::string(link);
}

} // namespace vorma::app::calendar
