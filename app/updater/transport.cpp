/*
 * Performs the updater's GET requests and follows redirects itself, one hop at a time. Each get
 * builds its own client from the stored options and reuses one request, changing only its URL, so
 * the headers stay the same on every hop. The loop ends with an answer to hand back, or with an
 * error when sending fails or a redirect is refused.
 */
#include "app/updater/transport.h"

#include <chrono>

namespace vorma::app::updater {

namespace {

constexpr int kMaxRedirects = 10;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class HttpUpdateTransport final : public UpdateTransport {
public:
  explicit HttpUpdateTransport(http::ClientOptions options) : options_(std::move(options)) {}

  // Release servers commonly answer an installer's address with a redirect to
  // a storage host, so redirects are followed; never from https to another scheme.
  Result<http::Response> get(const std::string& url, std::string_view accept) const override {
    VORMA_ASSIGN_OR_RETURN(auto client, http::HttpClient::create(options_));
    http::Request request{.method = "GET",
                          .url = url,
                          .headers = {{"Accept", std::string(accept)},
                                      {"User-Agent", "vorma-updater/" VORMA_VERSION}},
                          .body = {}};
    for (int redirects = 0;; ++redirects) {
      VORMA_ASSIGN_OR_RETURN(auto answer, client.send(request));
      const auto location = answer.header("Location");
      // A redirect status without a Location is handed back as an ordinary answer for the caller
      // to judge.
      if (!is_redirect(answer.status) || !location) return answer;
      // Resolved against the current hop, not the first URL, so a relative Location stays on the
      // host that sent it.
      auto next = http::resolve_url(request.url, *location);
      if (!next) return answer;
      // Ten redirects are followed; the eleventh is the error.
      if (redirects == kMaxRedirects) return fail("too many redirects from {}", url);
      const auto from = http::url_scheme_and_host(request.url);
      const auto to = http::url_scheme_and_host(*next);
      // A target whose scheme cannot be read counts as not https.
      if (from && from->scheme == "https" && (!to || to->scheme != "https"))
        return fail("refused a redirect from https to {}", *next);
      request.url = std::move(*next);
    }
  }

private:
  http::ClientOptions options_;
};

} // namespace

http::ClientOptions update_client_options() {
  return {.timeout = std::nullopt,
          .connect_timeout = std::chrono::seconds(30),
          .read_timeout = std::chrono::seconds(60)};
}

std::shared_ptr<const UpdateTransport> http_update_transport(http::ClientOptions options) {
  return std::make_shared<HttpUpdateTransport>(std::move(options));
}

} // namespace vorma::app::updater
