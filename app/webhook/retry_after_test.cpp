#include "app/webhook/retry_after.h"

#include <gtest/gtest.h>

namespace vorma::app::webhook {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// 2015-10-21 07:28:00 UTC.
const system_clock::time_point kMoment = system_clock::from_time_t(1445412480);

TEST(Rfc2822Date, ReadsTheFormsHttpDatesTake) {
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> expected;
  };
  for (const auto& [text, expected] : std::vector<Case>{
           {"Wed, 21 Oct 2015 07:28:00 GMT", kMoment},
           {"21 Oct 2015 07:28:00 GMT", kMoment},
           {"Wed, 21 Oct 2015 07:28 UT", kMoment},
           {"Wed, 21 oct 2015 09:28:00 +0200", kMoment},
           {"Wed, 21 Oct 2015 00:28:00 PDT", kMoment},
           {"Wed, 21 Oct 15 07:28:00 GMT", kMoment},
           {"Wed, 32 Oct 2015 07:28:00 GMT", std::nullopt},
           {"Wed, 29 Feb 2015 07:28:00 GMT", std::nullopt},
           {"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
           {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
           {"Wed, 21 Oct 2015 07:28:00 +02", std::nullopt},
           {"Wednesday 21 Oct 2015 07:28:00 GMT", std::nullopt},
           {"2015-10-21T07:28:00Z", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(parse_rfc2822_date(text), expected) << text;
  }
}

TEST(RateLimitWait, HeaderThenBodyThenOneSecondWithinThirty) {
  struct Case {
    const char* name;
    std::vector<http::Header> headers;
    std::string body;
    std::chrono::milliseconds expected;
  };
  for (const Case& c : std::vector<Case>{
           {"decimal", {{"Retry-After", " 2.5 "}}, "", 2500ms},
           {"a plus sign", {{"retry-after", "+4"}}, "", 4s},
           {"longer than thirty", {{"Retry-After", "120"}}, "", 30s},
           {"a date ahead", {{"Retry-After", "Wed, 21 Oct 2015 07:28:12 GMT"}}, "", 12s},
           {"a date behind", {{"Retry-After", "Wed, 21 Oct 2015 07:27:00 GMT"}}, "", 0s},
           {"not finite falls to the body",
            {{"Retry-After", "inf"}},
            R"({"retry_after":0.25})",
            250ms},
           {"a control character falls to the body",
            {{"Retry-After", "2\x01"}},
            R"({"retry_after":7})",
            7s},
           {"the body's number", {}, R"({"retry_after":0.5})", 500ms},
           {"a body number past thirty", {}, R"({"retry_after":99})", 30s},
           {"a body text is no number", {}, R"({"retry_after":"5"})", 1s},
           {"a body that is not JSON", {}, "slow down", 1s},
           {"nothing", {}, "", 1s},
       }) {
    http::Response response{.status = 429, .headers = c.headers, .body = c.body};
    EXPECT_EQ(rate_limit_wait(response, kMoment), c.expected) << c.name;
  }
}

} // namespace
} // namespace vorma::app::webhook
