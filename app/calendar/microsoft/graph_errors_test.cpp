/*
 * Checks how a failed Graph answer becomes a CalendarError: the status and the error code in the
 * body choose the kind, while the status, a shortened body and selected headers make up the
 * message. Some tests call the status mapping, the body snippet and the header entries directly;
 * others go through graph_response_failure, which combines them. The answers are built by hand, so
 * no request is sent.
 */
#include "app/calendar/microsoft/graph_errors.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

http::Response answer(long status, std::string body, std::vector<http::Header> headers = {}) {
  return {.status = status, .headers = std::move(headers), .body = std::move(body)};
}

// The body matters beside the status: 403 gives MailboxUnavailable with the mailbox code, but
// ScopeMismatch with another code or with HTML that is not JSON. 599 and 600 pin the upper end of
// the range counted as NetworkFailure.
TEST(GraphErrorsTest, StatusesAndErrorCodesGiveTheKinds) {
  const std::string mailbox = R"({"error":{"code":"MailboxNotEnabledForRESTAPI","message":"m"}})";
  const std::string other = R"({"error":{"code":"ErrorAccessDenied"}})";
  struct Case {
    long status;
    std::string body;
    CalendarErrorKind kind;
  };
  const Case cases[] = {
      {403, mailbox, CalendarErrorKind::MailboxUnavailable},
      {404, mailbox, CalendarErrorKind::MailboxUnavailable},
      {403, other, CalendarErrorKind::ScopeMismatch},
      {403, "<html>Forbidden</html>", CalendarErrorKind::ScopeMismatch},
      {401, other, CalendarErrorKind::TokenRefreshFailure},
      {429, "", CalendarErrorKind::QuotaExceeded},
      {500, "", CalendarErrorKind::NetworkFailure},
      {502, "", CalendarErrorKind::NetworkFailure},
      {599, "", CalendarErrorKind::NetworkFailure},
      {404, other, CalendarErrorKind::FetchFailed},
      {400, "", CalendarErrorKind::FetchFailed},
      {600, "", CalendarErrorKind::FetchFailed},
  };
  for (const Case& c : cases) {
    const CalendarError error = graph_status_error(c.status, c.body);
    EXPECT_EQ(error.kind, c.kind) << c.status << " " << c.body;
    // These bodies are shorter than the cut, so they appear whole; an empty one still leaves the
    // colon and space, as in "HTTP 429: ".
    EXPECT_EQ(error.message, "HTTP " + std::to_string(c.status) + ": " + c.body);
  }
}

// The parts one after the other (kept out of line: inlined, g++ 12 warns
// falsely about appending to these long strings).
[[gnu::noinline]] std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts)
    text += part;
  return text;
}

// Three bytes in UTF-8, added after the cut, so a body cut at 500 bytes gives a snippet of 503.
constexpr std::string_view kEllipsis = "\u2026";

TEST(GraphErrorsTest, LongBodiesAreCutOnACharacterBoundary) {
  EXPECT_EQ(error_body_snippet(std::string(500, 'a')), std::string(500, 'a'));
  const std::string a500(500, 'a'), a499(499, 'a'), a498(498, 'a'), b100(100, 'b');
  EXPECT_EQ(error_body_snippet(std::string(600, 'a')), joined({a500, kEllipsis}));
  // "é" takes bytes 499 and 500: it is left out whole.
  EXPECT_EQ(error_body_snippet(joined({a499, "\u00e9", b100})), joined({a499, kEllipsis}));
  // Here 498 + 2 bytes end exactly at the limit of 500, so the "é" stays and the cut falls behind
  // it.
  EXPECT_EQ(error_body_snippet(joined({a498, "\u00e9", b100})),
            joined({a498, "\u00e9", kEllipsis}));
}

// The order is the formatter's, not the answer's: www-authenticate comes before request-id
// although the answer lists Request-Id first. Names match in any case and are written in lower
// case, and Content-Type is not picked up.
TEST(GraphErrorsTest, DiagnosticHeadersFollowTheMessageInOrder) {
  const auto failed = answer(401, "{}",
                             {{"Request-Id", "5e1c-77"},
                              {"Content-Type", "application/json"},
                              {"WWW-Authenticate", "Bearer realm=\"\", error=\"invalid_token\""}});
  const CalendarError error = graph_response_failure(failed);
  EXPECT_EQ(error.kind, CalendarErrorKind::TokenRefreshFailure);
  EXPECT_EQ(error.message, "HTTP 401: {} www-authenticate=Bearer realm=\"\", "
                           "error=\"invalid_token\" request-id=5e1c-77");

  EXPECT_EQ(graph_response_failure(answer(404, "nope")).message, "HTTP 404: nope");
  const auto long_body = answer(503, std::string(600, 'x'), {{"request-id", "r1"}});
  // The limit applies to the body alone; the request id still follows the ellipsis.
  EXPECT_EQ(graph_response_failure(long_body).message,
            joined({"HTTP 503: ", std::string(500, 'x'), kEllipsis, " request-id=r1"}));
}

TEST(GraphErrorsTest, HeadersWithInvisibleBytesAreLeftOut) {
  const auto failed = answer(500, "",
                             {{"x-ms-diagnostics", "2000003;reason=\"a\tb\""},
                              {"request-id", "bad\x01id"},
                              {"www-authenticate", "caf\xc3\xa9"}});
  // A tab inside a value is accepted, while the control byte 0x01 and the non-ASCII "é" each drop
  // their whole header.
  EXPECT_EQ(response_header_entry(failed, "x-ms-diagnostics"),
            "x-ms-diagnostics=2000003;reason=\"a\tb\"");
  EXPECT_EQ(response_header_entry(failed, "request-id"), std::nullopt);
  EXPECT_EQ(response_header_entry(failed, "www-authenticate"), std::nullopt);
  EXPECT_EQ(graph_response_diagnostics(failed), "x-ms-diagnostics=2000003;reason=\"a\tb\"");
  EXPECT_EQ(graph_response_diagnostics(answer(500, "")), "");
}

TEST(GraphErrorsTest, BodiesThatAreNotUtf8StayValidText) {
  // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD and the text around it is
  // kept.
  const CalendarError error = graph_response_failure(answer(400, "bad \xff byte"));
  EXPECT_EQ(error.message, "HTTP 400: bad \ufffd byte");
}

} // namespace
} // namespace vorma::app::calendar
