#include "app/calendar/http_retry.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "vorma-core/ascii.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kTarget = "vorma_app::auth::http";
constexpr std::uint32_t kMaxRetries = 3;
constexpr milliseconds kFirstBackOff{200};
// A service that asks for a longer pause is better reported than waited for.
constexpr seconds kRetryAfterCap{30};

// "200ms", "1.6s", "30s": short enough for a log line, exact to the millisecond.
std::string short_duration(milliseconds duration) {
  const auto ms = duration.count();
  if (ms == 0) return "0ns";
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string text = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "s";
}

std::string status_text(long status) {
  const std::string_view reason = http::reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// Printable ASCII and tabs only: anything else is not a header we can read.
bool is_visible_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7f);
  });
}

// Retry-After as a whole number of seconds ("+" allowed); none for a date,
// a fraction, a sign "-" or a number past 64 bits.
std::optional<std::uint64_t> retry_after_seconds(const http::Response& response) {
  const auto header = response.header("Retry-After");
  if (!header || !is_visible_text(*header)) return std::nullopt;
  std::string_view value = trim_ascii_space(*header);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return parsed;
}

} // namespace

Result<http::Response> send_with_retry(const http::HttpClient& client, const http::Request& request,
                                       Sleeper& sleeper) {
  // A request is a plain value: every attempt sends the same copy of it.
  milliseconds back_off = kFirstBackOff;
  for (std::uint32_t attempt = 0;; ++attempt, back_off *= 2) {
    auto response = client.send(request);
    if (!response) {
      if (attempt >= kMaxRetries)
        return fail("Network error after {} retries: {}", attempt, response.error().message);
      log::warn(kTarget, "HTTP attempt {} failed: {}, backing off {}", attempt,
                response.error().message, short_duration(back_off));
      sleeper.sleep_for(back_off);
      continue;
    }

    const long status = response->status;
    if (status >= 200 && status <= 299) return response;
    if (attempt >= kMaxRetries) return response;

    if (status == 429 || status == 503) {
      milliseconds wait = back_off;
      if (const auto asked = retry_after_seconds(*response)) {
        if (*asked > static_cast<std::uint64_t>(kRetryAfterCap.count())) {
          log::warn(kTarget, "Retry-After {}s exceeds cap {}, surfacing error", *asked,
                    short_duration(kRetryAfterCap));
          return response;
        }
        wait = seconds(*asked);
      }
      log::info(kTarget, "HTTP {} (attempt {}); honouring Retry-After {}", status_text(status),
                attempt, short_duration(wait));
      sleeper.sleep_for(wait);
      continue;
    }
    if (status >= 500 && status <= 599) {
      log::warn(kTarget, "HTTP {} (attempt {}); backing off {}", status_text(status), attempt,
                short_duration(back_off));
      sleeper.sleep_for(back_off);
      continue;
    }
    return response;
  }
}

} // namespace vorma::app::calendar
