/*
 * Expands small address patterns for meetings made on the spot and compares the complete result.
 * The table covers tokens, encoding and odd start times using meetings without a title; the second
 * test covers titles and the fallback to the date.
 */
#include "app/export/webhook_url.h"

#include <gtest/gtest.h>

namespace vorma::app::exports {
namespace {

// `title` null for a meeting without one.
DocumentSource meeting(const char* title, double started_at,
                       std::string id = "6f1c2a9e-0b7d-4c1e-9a3f-2d5e8b7c1a00") {
  // Just the three fields the expansion reads are filled; the rest keep their defaults.
  DocumentSource source;
  source.meeting.id = std::move(id);
  if (title != nullptr) source.meeting.title = title;
  source.meeting.started_at = started_at;
  return source;
}

// 2026-03-04 23:30:00 UTC: already the 5th east of UTC.
constexpr double kLateEvening = 1772667000.0;

TEST(ExpandWebhookUrl, FillsEveryTokenWithEncodedValues) {
  struct Case {
    const char* name;
    DocumentSource source;
    const char* url;
    const char* expected;
  };
  // Several cases use a bare token as the address, so the expected text is the value alone. Tokens
  // match exactly: {Title} differs in case and {date lacks its brace, so both stay. In the last
  // case é becomes its two UTF-8 bytes, %C3%A9, and the slash becomes %2F, so an id cannot add a
  // path segment.
  const std::vector<Case> cases = {
      {"no title: the date in both places", meeting(nullptr, kLateEvening),
       "https://h.example/{title}/x?d={date}&t={title}",
       "https://h.example/2026-03-04/x?d=2026-03-04&t=2026-03-04"},
      {"every occurrence of the id", meeting(nullptr, 0, "a b&c"), "https://h/{id}/{id}",
       "https://h/a%20b%26c/a%20b%26c"},
      {"other braces stay", meeting(nullptr, 0), "https://h/{Title}/{time}/{date",
       "https://h/{Title}/{time}/{date"},
      {"the fraction is dropped toward zero", meeting(nullptr, -0.5), "{date}", "1970-01-01"},
      {"before the epoch", meeting(nullptr, -1.0), "{date}", "1969-12-31"},
      {"not a number counts as the epoch", meeting(nullptr, std::nan("")), "{date}", "1970-01-01"},
      {"past the calendar: the epoch", meeting(nullptr, 1e300), "{date}", "1970-01-01"},
      {"kept characters and UTF-8 bytes", meeting(nullptr, 0, "!'()*-._~é/"), "{id}",
       "!'()*-._~%C3%A9%2F"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expand_webhook_url(c.url, c.source), c.expected) << c.name;
}

// The slug drops punctuation and joins words with hyphens. "?!…" leaves nothing, and the date
// fills the gap so the path does not end up empty.
TEST(ExpandWebhookUrl, TitleBecomesItsSlugOrTheDateWhenTheSlugIsEmpty) {
  EXPECT_EQ(expand_webhook_url("https://h/{title}?d={date}",
                               meeting("Q3 Planning: Budget & Hiring!", kLateEvening)),
            "https://h/q3-planning-budget-hiring?d=2026-03-04");
  EXPECT_EQ(expand_webhook_url("https://h/{title}", meeting("?!…", kLateEvening)),
            "https://h/2026-03-04");
}

} // namespace
} // namespace vorma::app::exports
