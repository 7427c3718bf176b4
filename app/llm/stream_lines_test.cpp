/*
 * Checks how the bytes of a streamed model answer become lines, then events, then text, one layer
 * at a time. `LineBuffer` takes chunks cut anywhere and hands on whole lines, `parse_sse_line`
 * reads one line without memory, and `SseEventReader` keeps state between lines so that a value
 * may span several of them. The remaining tests cover error texts, the answer of a server that
 * does not stream, the request body and the closing log entry. Most tests are tables whose rows
 * are the specification: a change in behaviour shows up as one labelled row. Two tests also bound
 * the running time, so that a quadratic search or parse fails.
 */
#include "app/llm/stream_lines.h"

#include <chrono>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using activity::StreamTimings;

// Each row is parsed alone, so a value spread over lines is no event here; joining is the work of
// `SseEventReader`. Anything unreadable gives `Ignore`, not an error, so one odd line cannot end a
// stream.
TEST(ParseSseLine, EachLineGivesItsEvent) {
  struct Case {
    const char* line;
    // Compared as a whole: both the kind of event and its payload must match, so `Content{""}` and
    // `Ignore{}` are different results.
    SseEvent event;
  };
  // The rows also fix precedence. Reasoning wins over content in the same delta,
  // `reasoning_content` wins over `reasoning` unless it is null, and a finish reason wins over
  // both but carries non-empty content along: content "end" with reason "length" gives `Finish`
  // holding "end". Only the first choice is read. Timings of the wrong type, such as `prompt_n`
  // 1.5, are dropped without losing the finish. A blank error member does not hide the content
  // beside it.
  const Case cases[] = {
      {"data: [DONE]", sse::Done{}},
      {"data:[DONE]", sse::Done{}},
      // Only one space after the colon is the field's own; the second is the value's.
      {"data:  [DONE]", sse::Ignore{}},
      {"data:", sse::Ignore{}},
      {"data", sse::Ignore{}},
      {"event: message", sse::Ignore{}},
      {"event:data: [DONE]", sse::Ignore{}},
      {": keep-alive", sse::Ignore{}},
      {":data: [DONE]", sse::Ignore{}},
      {"data: not json", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", sse::Content{"Hi"}},
      {R"(data:{"choices":[{"delta":{"content":"Hi"}}]})", sse::Content{"Hi"}},
      {R"(data:  {"choices":[{"delta":{"content":"Hi"}}]})", sse::Content{"Hi"}},
      {R"(data:{"choices":[{"delta":{"content":""},"finish_reason":"stop"}]})",
       sse::Finish{std::nullopt, "stop", std::nullopt}},
      {R"(data:{"error":{"message":"quota exceeded"}})",
       sse::Error{"The provider reported an error: quota exceeded"}},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", sse::Content{""}},
      {R"(data: {"choices":[{"delta":{"content":"","role":"assistant"},"finish_reason":null}]})",
       sse::Content{""}},
      {R"(data: {"choices":[{"delta":{"content":""},"finish_reason":"stop"}]})",
       sse::Finish{std::nullopt, "stop", std::nullopt}},
      {R"(data: {"choices":[{"delta":{"content":"end","reasoning":"x"},"finish_reason":"length"}]})",
       sse::Finish{std::nullopt, "length", "end"}},
      {R"(data: {"choices":[{"delta":{"reasoning_content":"r","content":"c"}}]})",
       sse::Reasoning{"r"}},
      {R"(data: {"choices":[{"delta":{"reasoning":"r2"}}]})", sse::Reasoning{"r2"}},
      {R"(data: {"choices":[{"delta":{"reasoning_content":null,"reasoning":"r3"}}]})",
       sse::Reasoning{"r3"}},
      {R"(data: {"choices":[{"delta":{}}]})", sse::Ignore{}},
      {R"(data: {"choices":[],"timings":{"prompt_n":3}})", sse::Ignore{}},
      // A finish reason counts also in a record that is otherwise not read.
      {R"(data: {"choices":[{"finish_reason":"stop"}]})",
       sse::Finish{std::nullopt, "stop", std::nullopt}},
      {R"(data: {"choices":[{"delta":"x","finish_reason":"length"},{"delta":{}}]})",
       sse::Finish{std::nullopt, "length", std::nullopt}},
      {R"(data: {"choices":[{"finish_reason":null}]})", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{},"finish_reason":5}]})", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{}},{"finish_reason":"stop"}]})", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{"content":5}}]})", sse::Ignore{}},
      {R"(data: {"choices":{"delta":{}}})", sse::Ignore{}},
      {R"(data: {"timings":{}})", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{"content":"a","content":"b"}}]})", sse::Ignore{}},
      {R"(data: {"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})",
       sse::Content{"1"}},
      {R"(data: {"choices":[{"delta":{}, "finish_reason":"stop"}],"timings":{"prompt_n":1.5}})",
       sse::Finish{std::nullopt, "stop", std::nullopt}},
      {R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}],"timings":{"prompt_n":12,"prompt_per_second":100.5,"predicted_n":4,"predicted_per_second":20,"cache_n":2}})",
       sse::Finish{StreamTimings{12, 100.5, 4, 20.0, 2}, "stop", std::nullopt}},
      {R"(data: {"error":{"message":" quota exceeded "}})",
       sse::Error{"The provider reported an error: quota exceeded"}},
      {R"(data: {"error":{"message":"  ","code":429}})",
       sse::Error{R"(The provider reported an error: {"code":429,"message":"  "})"}},
      {R"(data: {"error":"","choices":[{"delta":{"content":"ok"}}]})", sse::Content{"ok"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_sse_line(c.line), c.event) << c.line;
}

// A server may send an `error` member in every record, so its mere presence proves nothing. Only a
// value with something in it at some depth yields a message.
TEST(SseErrorMessage, BlankErrorsAreNoErrors) {
  // A string is used as it is and an object gives its `message`; other values are written out as
  // JSON, so `[1]` becomes the text "[1]". The last row is a document that is itself the string
  // "error": it has no members, hence no message.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"error":"boom"})", "boom"},
      {R"({"error":{"message":"m"}})", "m"},
      {R"({"error":null})", std::nullopt},
      {R"({"error":{"message":"","code":0,"list":[false,""]}})", std::nullopt},
      {R"({"error":[1]})", "[1]"},
      {R"({"error":true})", "true"},
      {R"({"fine":1})", std::nullopt},
      {R"("error")", std::nullopt},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(sse_error_message(Json::parse(text)), message) << text;
}

// A message found in the body is trimmed and followed by the status, as in "bad model (400)". The
// 404 and 429 rows show a fixed sentence winning over the body's message. Empty, blank, non-JSON
// and message-less bodies fall back to the sentence for the status, so raw HTML never reaches the
// user in these rows.
TEST(HttpErrorText, BodyMessageElseTextByStatus) {
  struct Case {
    long status;
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {401, R"({"error":{"message":" Incorrect API key provided "}})",
       "Incorrect API key provided (401)"},
      {401, "", "Invalid API key. Check your key in Settings \u2192 LLMs."},
      {403, "{}", "Access denied. Your API key may lack the required permissions."},
      {404, R"({"error":{"message":"NOT found"}})",
       "Model or endpoint not found. Check the model name and base URL in Settings \u2192 LLMs."},
      {429, R"({"error":"slow down"})", "Rate limit exceeded. Please wait a moment and try again."},
      {418, "<html><body>teapot</body></html>", "Request failed with status 418."},
      {503, "", "The provider's server returned an error (503). Try again later."},
      {500, R"({"error":{"message":"   "}})",
       "The provider's server returned an error (500). Try again later."},
      {400, R"({"error":{"message":"bad model"}})", "bad model (400)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http_error_text(c.status, c.body), c.text) << c.status << " " << c.body;
}

// Blankness is recursive: a container is blank when everything inside it is, however deep.
TEST(IsBlankJson, FalsyValuesAllTheWayDown) {
  // The string holds a space and a line feed, so white space counts as blank, and `[0,{"a":""}]`
  // is blank because both of its elements are.
  for (const char* blank :
       {"null", "false", "0", "0.0", "\" \\n\"", "[]", "{}", "[0,{\"a\":\"\"}]"})
    EXPECT_TRUE(is_blank_json(Json::parse(blank))) << blank;
  // One non-blank leaf is enough: `[0,1]` is full because of the 1. Negative numbers and fractions
  // are not zero, so they count too.
  for (const char* full : {"true", "-1", "0.5", "\"x\"", "[0,1]", "{\"a\":{\"b\":true}}"})
    EXPECT_FALSE(is_blank_json(Json::parse(full))) << full;
}

// Network chunks respect neither line ends nor UTF-8 boundaries, so an incomplete line or
// character has to wait in the buffer until the bytes that finish it arrive.
TEST(LineBuffer, LinesSplitAcrossChunksAndCharactersCutByAChunk) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  // Copies each view into a string, since a view into the buffer need not outlive the callback.
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  buffer.feed("data: fir", keep);
  EXPECT_TRUE(lines.empty());
  // Ends the line begun by the previous chunk, then gives two empty lines: one from the second CR
  // LF, one from the line of two spaces, which arrives stripped. The chunk stops after the first
  // byte of a two-byte character.
  buffer.feed("st\r\n\r\n  \ndata: caf\xc3", keep);
  buffer.feed("\xa9\ndata: \xf0\x9f", keep);
  buffer.feed("\x98", keep);
  // An invalid byte and a lead byte cut off by another lead are wrong in
  // themselves.
  buffer.feed("\x80 \xff\xc3\xc3\xa9\ntail", keep);
  // The lone `\xff` and the first `\xc3`, which is followed by another lead byte, each become one
  // U+FFFD. The second `\xc3` still pairs with `\xa9`, so a bad byte does not swallow the good
  // character after it.
  EXPECT_EQ(lines, (std::vector<std::string>{"data: first", "", "", "data: caf\u00e9",
                                             "data: \U0001F600 \uFFFD\uFFFD\u00e9"}));
  // Text after the last line end is not handed on by `feed`; it stays readable until more bytes or
  // `finish` come.
  EXPECT_EQ(buffer.rest(), "tail");
}

// LF, CR and CR LF each end a line. The hard case is a CR at the end of a chunk: the buffer must
// remember it, so that an LF opening the next chunk is not taken for an extra blank line.
TEST(LineBuffer, CarriageReturnsLineFeedsAndAByteOrderMark) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // In the third row "a\r" then "\nb\r" gives "a" and "b": the LF belongs to the CR before it, and
  // an empty chunk between CR and LF does not break the pair. Of two byte-order marks at the start
  // one is removed and the other kept as text.
  const Case cases[] = {
      {"bare carriage returns", {"a\rb\r\rc\r"}, {"a", "b", "", "c"}},
      {"all three line ends", {"a\nb\r\nc\rd\n"}, {"a", "b", "c", "d"}},
      {"a line feed in the next chunk after a carriage return",
       {"a\r", "\nb\r", "", "\n"},
       {"a", "b"}},
      {"a carriage return then a line feed then a blank line", {"a\r", "\n\nb\n"}, {"a", "", "b"}},
      {"a carriage return waits for a chunk that holds only part of a character",
       {"a\r", "\xc3", "\xa9\n"},
       {"a", "\u00e9"}},
      {"a byte-order mark at the start goes once",
       {"\xEF\xBB\xBF\xEF\xBB\xBF"
        "a\n"},
       {"\uFEFFa"}},
      {"a byte-order mark cut across chunks",
       {"\xEF", "\xBB",
        "\xBF"
        "data: x\n"},
       {"data: x"}},
      {"a byte-order mark later stays",
       {"a\n\xEF\xBB\xBF"
        "b\n"},
       {"a", "\uFEFF"
             "b"}},
      {"the last line without its line end", {"a\nb"}, {"a", "b"}},
      {"a blank last line is no line", {"a\n  "}, {"a"}},
      {"a cut character at the very end", {"a\nb\xc3"}, {"a", "b\uFFFD"}},
  };
  for (const Case& c : cases) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& chunk : c.chunks)
      buffer.feed(chunk, keep);
    // Flushes what no line end has closed: "b" after "a\n" becomes a line, blank remains do not,
    // and a character still incomplete becomes U+FFFD.
    buffer.finish(keep);
    EXPECT_EQ(lines, c.lines) << c.what;
    // After `finish` nothing may be left over, including in the rows whose last line was dropped
    // as blank.
    EXPECT_EQ(buffer.rest(), "") << c.what;
  }
}

// One line of a few hundred thousand bytes in small chunks: searching the
// whole line again at every chunk costs the square of its length (seconds).
TEST(LineBuffer, ALongLineInSmallChunksIsSearchedOnce) {
  LineBuffer buffer;
  std::vector<std::size_t> lengths;
  const auto keep = [&](std::string_view line) { lengths.push_back(line.size()); };
  const std::string chunk(16, 'x');
  const auto start = std::chrono::steady_clock::now();
  // 40,000 chunks of 16 bytes make one line of 640,000 bytes with no line end until the feed after
  // the loop.
  for (int i = 0; i < 40'000; ++i)
    ASSERT_TRUE(buffer.feed(chunk, keep));
  ASSERT_TRUE(buffer.feed("\n", keep));
  const auto took = std::chrono::steady_clock::now() - start;
  // Exactly one line of the full length: nothing was handed on early and nothing was lost at the
  // chunk borders.
  EXPECT_EQ(lengths, std::vector<std::size_t>{640'000});
  // Some 10 ms here: a bound far above that, and far below the square's cost.
  EXPECT_LT(took, std::chrono::seconds(1));
}

// Without a limit, a server that never sends a line end would make the buffer grow for as long as
// the stream lasts.
TEST(LineBuffer, ALineLongerThanTheLimitFails) {
  const std::string longest(kLongestStreamPart, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
  };
  // Each row holds a line exactly one byte too long. The rows differ in how it arrives, because an
  // unfinished line, a line complete within its chunk and a line after a held-back CR must all be
  // measured.
  const Case cases[] = {
      {"a line that never ends", {"a\n", longest, "y"}},
      {"a whole line in one chunk", {"a\n" + longest + "y\nb\n"}},
      {"a whole line after a carriage return", {"a\r", "\n" + longest + "y\r"}},
  };
  for (const Case& c : cases) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    // Starts out as success, so the first chunk is fed; after a failure the remaining chunks are
    // skipped and the error is kept for the checks below.
    Status fed;
    for (const auto& chunk : c.chunks)
      if (fed) fed = buffer.feed(chunk, keep);
    ASSERT_FALSE(fed) << c.what;
    EXPECT_EQ(fed.error().message, "the server sent a line longer than 4 MiB.") << c.what;
    // Lines completed before the failure have already been handed on, while "b", which follows the
    // overlong line, has not.
    EXPECT_EQ(lines, std::vector<std::string>{"a"}) << c.what;
  }
  // A line of the longest length is still a line.
  LineBuffer buffer;
  std::size_t length = 0;
  // The limit is inclusive and does not count the line end: one byte less than in the rows above
  // passes.
  EXPECT_TRUE(buffer.feed(longest + "\n", [&](std::string_view line) { length = line.size(); }));
  EXPECT_EQ(length, kLongestStreamPart);
}

// The reader answers every line with one event, mostly `Ignore`. Reading a whole data line at once
// keeps tokens flowing even when the server leaves out the blank lines between events; data that
// are not yet JSON wait for further lines or the blank line.
TEST(SseEventReader, WholeDataLinesAtOnceOthersAtTheBlankLine) {
  const std::string content = R"({"choices":[{"delta":{"content":"a"}}]})";
  const SseEvent none = sse::Ignore{};
  const SseEvent a = sse::Content{"a"};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<SseEvent> events; // one per line
  };
  // Whether a whole line joins the waiting data depends on whether they can still become JSON
  // together. After `{"choices":[` an object fits, so it joins and the event comes at the blank
  // line. After a string cut at `"x` a line break is not valid JSON, so the old data are given up
  // and the new line is read alone.
  const Case cases[] = {
      {"a whole line is read at once and not again", {"data: " + content, ""}, {a, none}},
      {"two whole lines of one event", {"data: " + content, "data:" + content, ""}, {a, a, none}},
      {"a value over three lines",
       {R"(data: {"choices":[{"delta":)", "event: message", R"(data: {"content":)", ": note",
        R"(data: "a"}}]})", ""},
       {none, none, none, none, none, a}},
      {"a line whole on its own joins an unfinished one",
       {R"(data: {"choices":[{"delta":{"content":)", R"(data: "a")", "data: }}]}", ""},
       {none, none, none, a}},
      // Blank data do not hold back a whole line.
      {"a whole line after a blank data line joins it and is read at once",
       {"data: ", "data: " + content, "", "data: [DONE]"},
       {none, a, none, sse::Done{}}},
      // Events ended by a single line feed: a broken line costs only itself.
      {"a line that is not JSON, then whole lines",
       {"data: keep-alive", "data: " + content, "data: " + content, "data: [DONE]"},
       {none, a, a, sse::Done{}}},
      {"a value cut short, then whole lines",
       {R"(data: {"choices":[{"delta":{"content":"x)", "data: " + content, "data: [DONE]"},
       {none, a, sse::Done{}}},
      {"an unfinished value and done",
       {R"(data: {"choices":)", "data: [DONE]"},
       {none, sse::Done{}}},
      {"a whole line that the waiting data still join",
       {R"(data: {"choices":[)", R"(data: {"delta":{"content":"a"}})", "data: ]}", ""},
       {none, none, none, a}},
      {"a broken line that data lines extend until a whole line comes",
       {"data: [1,", "data: x", "data: " + content, "data: " + content},
       {none, none, a, a}},
      {"an unfinished value that never becomes JSON is dropped",
       {"data: {", "", "data: " + content},
       {none, none, a}},
      {"a value cut by a blank line does not end the next event",
       {R"(data: {"choices":[{"delta":)", "", R"(data: {"content":"b"}}]})"},
       {none, none, none}},
      {"done at once", {"data: [DONE]"}, {sse::Done{}}},
      {"an error over two lines",
       {R"(data: {"error":)", R"(data: "overloaded"})", ""},
       {none, none, sse::Error{"The provider reported an error: overloaded"}}},
  };
  for (const Case& c : cases) {
    // A fresh reader for each row, since waiting data would otherwise leak into the next one.
    SseEventReader reader;
    std::vector<SseEvent> events;
    for (const auto& line : c.lines)
      events.push_back(reader.line(line));
    EXPECT_EQ(events, c.events) << c.what;
  }
}

// A server that keeps sending broken data would otherwise fill the log, so a reader reports only
// its first loss.
TEST(SseEventReader, ABrokenEventIsLoggedOnce) {
  vorma::testing::LogCapture logs;
  SseEventReader reader;
  // Each "[DONE]" forces out the unfinished data before it, so this one reader drops data twice:
  // first "keep-alive", the 10 bytes named in the log text, then "{".
  for (const char* line : {"data: keep-alive", "data: [DONE]", "data: {", "data: [DONE]"})
    (void)reader.line(line);
  std::size_t logged = 0;
  for (const auto& line : logs.lines())
    logged += line.message.find("sse: dropped") != std::string::npos;
  EXPECT_EQ(logged, 1u);
  EXPECT_TRUE(logs.contains("sse: dropped 10 bytes of event data that never read as JSON"));
}

// Many data lines of one event, each whole on its own and each keeping the
// event open: the joined data are followed, not parsed again at every line.
TEST(SseEventReader, AnEventOfManyLinesIsReadInOnePass) {
  SseEventReader reader;
  const auto start = std::chrono::steady_clock::now();
  // Leaves the array `n` open after its first element, so that every later line can still belong
  // to this event.
  ASSERT_EQ(reader.line(R"(data: {"choices":[{"delta":{"content":"a"}}],"n":[0)"),
            SseEvent(sse::Ignore{}));
  for (int i = 0; i < 25'000; ++i) {
    // The comma and the number alternate to keep the joined text a valid beginning of JSON. "1" is
    // also complete JSON on its own, which tempts the reader to try the whole event again, 25,000
    // times over.
    ASSERT_EQ(reader.line("data: ,"), SseEvent(sse::Ignore{}));
    ASSERT_EQ(reader.line("data: 1"), SseEvent(sse::Ignore{}));
  }
  // Completes the joined value, but the line is not whole by itself, so the event is held until
  // the blank line.
  EXPECT_EQ(reader.line("data: ]}"), SseEvent(sse::Ignore{}));
  EXPECT_EQ(reader.line(""), SseEvent(sse::Content{"a"}));
  const auto took = std::chrono::steady_clock::now() - start;
  // Some 60 ms here; parsing the event again at every whole line takes seconds.
  EXPECT_LT(took, std::chrono::seconds(2));
}

// `LineBuffer` bounds a single line only; many short lines of one event need a limit of their own.
TEST(SseEventReader, AnEventPastTheLimitIsAnError) {
  SseEventReader reader;
  // An opening quote and 1 MiB of text, never closed. Four such pieces already hold more than 4
  // MiB, so the five rounds below suffice, and the loop stops at the first event that is not
  // `Ignore`.
  const std::string piece = "data: \"" + std::string(1 << 20, 'x');
  SseEvent last = sse::Ignore{};
  for (int i = 0; i < 5 && std::holds_alternative<sse::Ignore>(last); ++i)
    last = reader.line(piece);
  EXPECT_EQ(last,
            SseEvent(sse::Error{"Stream read error: the server sent an event longer than 4 MiB."}));
  // The reader goes on with the next event.
  EXPECT_EQ(reader.line(R"(data: {"choices":[{"delta":{"content":"a"}}]})"),
            SseEvent(sse::Content{"a"}));
}

// Covers a server that answers a streaming request with one JSON document. The fields follow the
// rules of the stream: first choice only, `reasoning_content` before `reasoning`, and null falls
// through.
TEST(ReadWholeCompletion, TheFirstChoicesMessage) {
  struct Case {
    const char* body;
    WholeCompletion whole;
  };
  // Empty or mistyped content is left unset rather than stored as "". A body that is not JSON, or
  // whose error is blank, still succeeds with nothing in it, so the caller has to cope with an
  // empty completion.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"whole"}}]})", {std::nullopt, "whole", std::nullopt}},
      {R"({"choices":[{"message":{"role":"assistant","content":"x","reasoning_content":"r",)"
       R"("reasoning":"no"},"finish_reason":"length"},{"message":{"content":"second"}}]})",
       {"r", "x", "length"}},
      {R"({"choices":[{"message":{"content":"x","reasoning_content":null,"reasoning":"r2"}}]})",
       {"r2", "x", std::nullopt}},
      {R"({"choices":[{"message":{"content":null},"finish_reason":"stop"}]})",
       {std::nullopt, std::nullopt, "stop"}},
      {R"({"choices":[{"message":{"content":5}}]})", {}},
      {R"({"choices":[{"message":{"content":""}}]})", {}},
      {R"({"choices":[]})", {}},
      {R"({"error":""})", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    auto whole = read_whole_completion(c.body);
    ASSERT_TRUE(whole) << c.body;
    EXPECT_EQ(*whole, c.whole) << c.body;
  }
  // A real error is the one body here that fails, with the same wording as an error event in a
  // stream.
  auto error = read_whole_completion(R"({"error":{"message":"quota exceeded","code":429}})");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message, "The provider reported an error: quota exceeded");
}

// Compares the exact text, so the order of members is part of the contract and not just their
// values.
TEST(RequestBody, MembersInOrderAndOnlyWhenGiven) {
  // The second message has no content: its `content` member is left out, not sent as null or "".
  const std::vector<ChatMessage> messages = {{"system", "S"}, {"user", std::nullopt}};
  EXPECT_EQ(openai_request_body(messages, std::nullopt, std::nullopt, std::nullopt),
            R"({"messages":[{"role":"system","content":"S"},{"role":"user"}],"stream":true})");
  // Each optional argument adds its own member after `stream`; the template arguments travel under
  // `chat_template_kwargs`.
  EXPECT_EQ(openai_request_body({{"user", "U"}}, "m", Json{{"enable_thinking", false}},
                                Json{{"type", "json_object"}}),
            R"({"messages":[{"role":"user","content":"U"}],"stream":true,"model":"m",)"
            R"("chat_template_kwargs":{"enable_thinking":false},)"
            R"("response_format":{"type":"json_object"}})");
}

// Reasoning inside the "<think>" span is not an answer: the logged length leaves it out, and a
// reply of nothing else but white space is reported as having no content.
TEST(LogStreamEnd, WarnsOnlyWhenNothingButReasoningCame) {
  vorma::testing::LogCapture logs;
  log_stream_end("sse", "<think>r</think>  h\u00e9 ", std::nullopt);
  log_stream_end("ollama", "<think>only</think> ", "stop");
  EXPECT_TRUE(logs.contains("sse: stream ended, 3 chars (done_reason=none)"));
  EXPECT_TRUE(logs.contains("ollama: stream ended with no content (done_reason=stop)"));
}

} // namespace
} // namespace vorma::app::llm
