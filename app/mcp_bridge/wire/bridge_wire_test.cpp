/*
 * Pins down the text format of the bridge from both ends. Tables of exact lines fix what the
 * writers produce, round trips feed those lines back to the readers, and further tables list the
 * loose forms the readers accept and the faults they refuse. Expected errors are matched as
 * substrings, so a table entry may give just the telling part of a message. The decoded structs
 * have no equality of their own in the header, so the operators come first and the variant
 * comparisons in the tests rest on them.
 */
#include "app/mcp_bridge/wire/bridge_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace vorma::app::mcp_bridge {

// Equality for the tests' comparisons of decoded messages and replies.
namespace msg {
// These operators have to live in the namespace of their types: comparing two variants compares
// the held alternatives inside the standard library, which finds the operators through
// argument-dependent lookup. In the unnamed namespace below they would not be found.
bool operator==(const McpTool& a, const McpTool& b) { return a.name == b.name && a.args == b.args; }
bool operator==(const ReadTool& a, const ReadTool& b) {
  return a.name == b.name && a.args == b.args;
}
// Includes `writes`, so a round trip that lost the permission flag would fail.
bool operator==(const RemoteTool& a, const RemoteTool& b) {
  return a.name == b.name && a.args == b.args && a.writes == b.writes;
}
bool operator==(const McpPrompt& a, const McpPrompt& b) {
  return a.name == b.name && a.args == b.args;
}
bool operator==(const McpResourceRead& a, const McpResourceRead& b) { return a.uri == b.uri; }
// Nothing to compare: the variant has already checked that both sides hold this same type.
bool operator==(const McpResourceList&, const McpResourceList&) { return true; }
bool operator==(const StartImport& a, const StartImport& b) {
  return a.file_path == b.file_path && a.title == b.title;
}
bool operator==(const ListSurface& a, const ListSurface& b) { return a.mode == b.mode; }
} // namespace msg
namespace reply {
bool operator==(const Structured& a, const Structured& b) { return a.value == b.value; }
bool operator==(const Text& a, const Text& b) {
  return a.message == b.message && a.is_error == b.is_error;
}
bool operator==(const Prompt& a, const Prompt& b) {
  return a.text == b.text && a.description == b.description;
}
bool operator==(const Resource& a, const Resource& b) { return a.uri == b.uri && a.text == b.text; }
// Compares entry by entry, in order, through the defaulted equality of ResourceEntry.
bool operator==(const ResourceList& a, const ResourceList& b) { return a.entries == b.entries; }
bool operator==(const NotFound& a, const NotFound& b) { return a.message == b.message; }
bool operator==(const Failed& a, const Failed& b) { return a.message == b.message; }
} // namespace reply

namespace {

const McpClient kClaude{"Claude", "1.0"};

// Writes a request and gives back its line. It returns a value, so it cannot use the ASSERT
// macros, which return from a void function; a failed write is recorded as a test failure and the
// caller goes on with an empty string.
std::string request_line(std::optional<McpClient> client, BridgeMessage message) {
  auto line = write_bridge_request({std::move(client), std::move(message)});
  EXPECT_TRUE(line) << line.error().message;
  return line.value_or("");
}

TEST(BridgeRequestLine, IsWrittenByteExact) {
  struct Case {
    std::optional<McpClient> client;
    BridgeMessage message;
    std::string line;
  };
  // The lines show several rules of the writer. An absent version or title is left out, not
  // written as null, whereas null args and a false "writes" are written. Keys inside args come out
  // sorted, so "z" before "meeting_id" on input is reversed, while the outer keys keep their fixed
  // order. In the title, é stays as its two UTF-8 bytes, but the line feed and quotes are escaped,
  // which keeps the request on one line.
  const Case cases[] = {
      {kClaude, msg::ReadTool{"find-meetings", Json::object()},
       R"({"client":{"name":"Claude","version":"1.0"},"kind":"readTool","name":"find-meetings","args":{}})"},
      {std::nullopt, msg::ListSurface{Mode::remote(true)},
       R"({"kind":"listSurface","mode":{"kind":"remote","writes":true}})"},
      {std::nullopt, msg::ListSurface{Mode::owner()},
       R"({"kind":"listSurface","mode":{"kind":"owner"}})"},
      {std::nullopt, msg::McpResourceList{}, R"({"kind":"mcpResourceList"})"},
      {McpClient{"An app", std::nullopt}, msg::McpResourceList{},
       R"({"client":{"name":"An app"},"kind":"mcpResourceList"})"},
      {std::nullopt, msg::McpTool{"get-meeting", Json::parse(R"({"z":1,"meeting_id":"m"})")},
       R"({"kind":"mcpTool","name":"get-meeting","args":{"meeting_id":"m","z":1}})"},
      {std::nullopt, msg::RemoteTool{"add-note", nullptr, false},
       R"({"kind":"remoteTool","name":"add-note","args":null,"writes":false})"},
      {std::nullopt, msg::McpPrompt{"summarize-meeting", Json{{"meeting_id", "x"}}},
       R"({"kind":"mcpPrompt","name":"summarize-meeting","args":{"meeting_id":"x"}})"},
      {std::nullopt, msg::McpResourceRead{"vorma://meetings/1"},
       R"({"kind":"mcpResourceRead","uri":"vorma://meetings/1"})"},
      {std::nullopt, msg::StartImport{"/a/b.mp3", std::nullopt},
       R"({"kind":"startImport","filePath":"/a/b.mp3"})"},
      {std::nullopt, msg::StartImport{"/a/b.mp3", "Café\n\"1\""},
       "{\"kind\":\"startImport\",\"filePath\":\"/a/"
       "b.mp3\",\"title\":\"Caf\xC3\xA9\\n\\\"1\\\"\"}"},
  };
  // The table holds the lines without their end, so the line feed is added here and is part of the
  // exact comparison.
  for (const Case& c : cases)
    EXPECT_EQ(request_line(c.client, c.message), c.line + "\n");
}

// The byte FF cannot occur in UTF-8. A request with such text fails with an error, whereas the
// reply writer replaces the byte, as the failed reply in the ReplyLine test shows.
TEST(BridgeRequestLine, TextThatIsNotUtf8CannotBeWritten) {
  auto line = write_bridge_request({std::nullopt, msg::McpResourceRead{"bad \xFF"}});
  // Must stop the test on failure, because a successful result has no error to read on the next
  // line.
  ASSERT_FALSE(line);
  EXPECT_NE(line.error().message.find("invalid UTF-8"), std::string::npos) << line.error().message;
}

TEST(BridgeRequestReader, ReadsWhatTheWriterWrites) {
  // Has every request kind at least once, and two or three of those with variants: a title present
  // and absent, and the three modes. Null args are there to show that null survives as a value and
  // is not taken for a missing field.
  const BridgeMessage messages[] = {
      msg::McpTool{"get-meeting", Json{{"meeting_id", "m"}}},
      msg::ReadTool{"find-meetings", Json::object()},
      msg::RemoteTool{"add-note", Json{{"text", "x"}}, true},
      msg::McpPrompt{"summarize-meeting", nullptr},
      msg::McpResourceRead{"vorma://meetings/1"},
      msg::McpResourceList{},
      msg::StartImport{"/a.mp3", "Title"},
      msg::StartImport{"/a.mp3", std::nullopt},
      msg::ListSurface{Mode::owner()},
      msg::ListSurface{Mode::library()},
      msg::ListSurface{Mode::remote(false)},
  };
  // Runs the eleven messages with a client and without one, 22 lines in all, since the client is
  // read apart from the message and neither may disturb the other.
  for (const auto& client : {std::optional<McpClient>(kClaude), std::optional<McpClient>()}) {
    for (const BridgeMessage& message : messages) {
      const std::string line = request_line(client, message);
      auto read = read_bridge_request(line);
      ASSERT_TRUE(read) << line << ": " << read.error().message;
      EXPECT_EQ(read->client, client) << line;
      EXPECT_TRUE(read->message == message) << line;
    }
  }
}

TEST(BridgeRequestReader, AcceptsTheLenientForms) {
  struct Case {
    std::string line;
    std::optional<McpClient> client;
    BridgeMessage message;
  };
  // What the reader tolerates: white space on both sides, including the no-break space (C2 A0) and
  // the line separator (E2 80 A8); "kind" ahead of "client"; a kind given by position, where 5 is
  // mcpResourceList and 7 is listSurface; a client as an array; unknown keys such as "extra"; null
  // for an absent client or title; args that are not an object; a missing "writes", which reads as
  // false; and a "writes" on the library mode, which is dropped.
  const Case cases[] = {
      {" \t{\"kind\":\"mcpResourceList\",\"client\":{\"name\":\"C\"}}\r\n ",
       McpClient{"C", std::nullopt}, msg::McpResourceList{}},
      {"\xC2\xA0{\"kind\":5}\xE2\x80\xA8", std::nullopt, msg::McpResourceList{}},
      {R"({"client":["C","2"],"kind":"mcpResourceRead","uri":"u","extra":[1]})",
       McpClient{"C", "2"}, msg::McpResourceRead{"u"}},
      {R"({"client":null,"kind":"remoteTool","name":"x","args":7})", std::nullopt,
       msg::RemoteTool{"x", 7, false}},
      {R"({"kind":"startImport","filePath":"/f","title":null})", std::nullopt,
       msg::StartImport{"/f", std::nullopt}},
      {R"({"kind":7,"mode":{"kind":2,"writes":true}})", std::nullopt,
       msg::ListSurface{Mode::remote(true)}},
      {R"({"kind":"listSurface","mode":{"kind":"library","writes":true}})", std::nullopt,
       msg::ListSurface{Mode::library()}},
  };
  // The line is printed with each check because the cases share one loop, and the failing row
  // could not be told otherwise.
  for (const Case& c : cases) {
    auto read = read_bridge_request(c.line);
    ASSERT_TRUE(read) << c.line << ": " << read.error().message;
    EXPECT_EQ(read->client, c.client) << c.line;
    EXPECT_TRUE(read->message == c.message) << c.line;
  }
}

TEST(BridgeRequestReader, RefusesWhatIsNotOneWellFormedRequest) {
  struct Case {
    std::string line;
    std::string error;
  };
  // Byte positions count from 1: {"kind":"mcpResourceList"} is 26 bytes long, so a second object
  // right after it is reported at byte 27, and the x after a space at byte 28. Kind names are
  // case-sensitive, so `McpTool` is unknown, and 8 is one past the last of the eight positions.
  // Repeated keys are refused even when both values are equal, and also in "client" and "name",
  // where otherwise one value would silently win.
  const Case cases[] = {
      {"", "unexpected end of input: the request line is empty"},
      {" \n", "unexpected end of input: the request line is empty"},
      {"[]", "invalid type for the request: expected an object, found an array"},
      {R"({"kind":"mcpResourceList"}{})", "syntax error at byte 27"},
      {R"({"kind":"mcpResourceList"} x)", "syntax error at byte 28"},
      {R"({"kind":"mcpResourceList","kind":"mcpResourceList"})", "repeated key `kind`"},
      {R"({"client":{"name":"a"},"client":{"name":"b"},"kind":"mcpResourceList"})",
       "repeated key `client`"},
      {R"({"kind":"mcpTool","name":"a","name":"b","args":{}})", "repeated key `name`"},
      {R"({"name":"x"})", "missing field `kind` of request"},
      {R"({"kind":"McpTool","name":"x","args":{}})",
       "unknown kind `McpTool`, expected one of `mcpTool`, `readTool`, `remoteTool`, `mcpPrompt`, "
       "`mcpResourceRead`, `mcpResourceList`, `startImport`, `listSurface`"},
      {R"({"kind":8})", "unknown kind 8, expected one of"},
      {R"({"kind":true})",
       "invalid type for `kind` of request: expected a string, found a boolean"},
      {R"({"kind":"mcpTool","name":"x"})", "missing field `args` of request"},
      {R"({"kind":"mcpTool","name":1,"args":{}})",
       "invalid type for `name` of request: expected a string, found a number"},
      {R"({"kind":"remoteTool","name":"x","args":{},"writes":"yes"})",
       "invalid type for `writes` of request: expected a boolean, found a string"},
      {R"({"kind":"startImport","title":"t"})", "missing field `filePath` of request"},
      {R"({"kind":"listSurface","mode":{"kind":"remote"}})", "missing field `writes` of mode"},
      {R"({"kind":"listSurface","mode":"owner"})", "invalid type for `mode`: expected an object"},
      {R"({"kind":"listSurface"})", "missing field `mode` of request"},
      {R"({"client":{"version":"1"},"kind":"mcpResourceList"})",
       "missing field `name` of McpClient"},
      {R"({"client":["a","1","x"],"kind":"mcpResourceList"})",
       "invalid length 3 of McpClient: expected at most 2 fields"},
      {R"({"client":"me","kind":"mcpResourceList"})", "invalid type for McpClient"},
      {"{\"kind\":\"mcpResourceRead\",\"uri\":\"\xFF\"}", "ill-formed UTF-8"},
  };
  // ASSERT_FALSE leaves the whole test at the first line that is wrongly accepted, so later rows
  // are not tried in that run.
  for (const Case& c : cases) {
    auto read = read_bridge_request(c.line);
    ASSERT_FALSE(read) << c.line;
    EXPECT_NE(read.error().message.find(c.error), std::string::npos)
        << c.line << " gave " << read.error().message;
  }
}

TEST(BridgeRequestReader, RefusesALineOverTheCap) {
  std::string line = R"({"kind":"mcpTool","name":"add-note","args":{"text":")";
  line += std::string(kMaxBridgeRequestBytes, 'a') + "\"}}";
  auto read = read_bridge_request(line);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("over the limit"), std::string::npos);
}

TEST(ReplyLine, IsWrittenWithItsKeysInOrderAndTheBootIdLast) {
  struct Case {
    McpReply reply;
    std::string line;
  };
  // Optional fields are left out when absent, as with requests, and the object in "value" has its
  // keys sorted. A line feed within a message is written as an escape, so it cannot end the reply
  // early. The byte FF in the last case becomes the replacement character EF BF BD: a failure
  // report still gets through when its text is damaged.
  const Case cases[] = {
      {reply::Structured{Json::parse(R"({"b":1,"a":[true]})")},
       R"({"kind":"structured","value":{"a":[true],"b":1},"bootId":"B"})"},
      {reply::Text{"two\nlines", true},
       R"({"kind":"text","message":"two\nlines","isError":true,"bootId":"B"})"},
      {reply::Prompt{"Summarize", std::nullopt},
       R"({"kind":"prompt","text":"Summarize","bootId":"B"})"},
      {reply::Prompt{"Summarize", "d"},
       R"({"kind":"prompt","text":"Summarize","description":"d","bootId":"B"})"},
      {reply::Resource{"u", "t"}, R"({"kind":"resource","uri":"u","text":"t","bootId":"B"})"},
      {reply::ResourceList{{{"u", "n", "d"}}},
       R"({"kind":"resourceList","entries":[{"uri":"u","name":"n","description":"d"}],"bootId":"B"})"},
      {reply::NotFound{"gone"}, R"({"kind":"notFound","message":"gone","bootId":"B"})"},
      {reply::Failed{"bad \xFF"},
       "{\"kind\":\"failed\",\"message\":\"bad \xEF\xBF\xBD\",\"bootId\":\"B\"}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write_reply_line(c.reply, "B"), c.line + "\n");

  // "inputSchema" precedes "name" in the expected line because the definitions are plain Json with
  // sorted keys, while "tools", "prompts" and "bootId" follow the writer's fixed order. The empty
  // prompt list is written as [], which the surface reader needs, since it refuses a missing list.
  Surface surface{Json::parse(R"([{"name":"t","inputSchema":{"type":"object"}}])"), Json::array()};
  EXPECT_EQ(write_reply_line(surface, "B"),
            R"({"tools":[{"inputSchema":{"type":"object"},"name":"t"}],"prompts":[],"bootId":"B"})"
            "\n");

  struct ImportCase {
    ImportReply reply;
    std::string line;
  };
  using Reason = ImportRejection::Reason;
  // Import replies differ from the others in writing absent parts as null: both "meetingId" and
  // "rejection" are in every line. The message "ignored" is given to a reason that carries none,
  // to show that the writer drops it.
  const ImportCase imports[] = {
      {{"m1", std::nullopt}, R"({"meetingId":"m1","rejection":null,"bootId":"B"})"},
      {{std::nullopt, ImportRejection{Reason::Busy, ""}},
       R"({"meetingId":null,"rejection":{"reason":"busy"},"bootId":"B"})"},
      {{std::nullopt, ImportRejection{Reason::ModelsNotReady, "ignored"}},
       R"({"meetingId":null,"rejection":{"reason":"modelsNotReady"},"bootId":"B"})"},
      {{std::nullopt, ImportRejection{Reason::BadFile, "No such file"}},
       R"({"meetingId":null,"rejection":{"reason":"badFile","message":"No such file"},"bootId":"B"})"},
      {{std::nullopt, ImportRejection{Reason::Unavailable, "Off"}},
       R"({"meetingId":null,"rejection":{"reason":"unavailable","message":"Off"},"bootId":"B"})"},
      {{std::nullopt, ImportRejection{Reason::Unknown, ""}},
       R"({"meetingId":null,"rejection":{"reason":"unknown"},"bootId":"B"})"},
  };
  // Checks both directions with one table: the reply must give the line, and the line, here
  // without its line feed, must give the reply back.
  for (const ImportCase& c : imports) {
    EXPECT_EQ(write_reply_line(c.reply, "B"), c.line + "\n");
    auto read = read_import_reply(c.line);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->boot_id, "B");
    // The expected value is the original except for the ModelsNotReady case, whose message never
    // reached the line and so has to be cleared before comparing. The remaining cases have either
    // an empty message or one that is written.
    ImportReply expected = c.reply;
    if (expected.rejection && expected.rejection->reason == Reason::ModelsNotReady)
      expected.rejection->message.clear();
    EXPECT_EQ(read->payload, expected) << c.line;
  }
}

TEST(ReplyReader, ReadsWhatTheWriterWrites) {
  // All seven reply kinds, with the edge cases of some: a null structured value, a prompt with and
  // without a description, and an empty resource list next to one of two entries, where a change
  // of order would be noticed.
  const McpReply replies[] = {
      reply::Structured{nullptr}, reply::Structured{Json{{"meetings", Json::array()}}},
      reply::Text{"ok", false},   reply::Prompt{"p", std::nullopt},
      reply::Prompt{"p", "d"},    reply::Resource{"u", "t"},
      reply::ResourceList{},      reply::ResourceList{{{"u1", "n1", "d1"}, {"u2", "n2", "d2"}}},
      reply::NotFound{"n"},       reply::Failed{"f"},
  };
  for (const McpReply& reply : replies) {
    const std::string line = write_reply_line(reply, "boot-1");
    auto read = read_mcp_reply(line);
    ASSERT_TRUE(read) << line << ": " << read.error().message;
    // The boot identifier is checked apart from the payload, since the reader takes it out before
    // the payload is decoded.
    EXPECT_EQ(read->boot_id, "boot-1");
    EXPECT_TRUE(read->payload == reply) << line;
  }
}

TEST(ReplyReader, FollowsTheDecodingRules) {
  struct Case {
    std::string line;
    std::optional<std::string> boot_id;
    McpReply reply;
  };
  // The boot identifier may be missing, null, or stand anywhere among the keys, although the
  // writer puts it last. Keys that belong to another kind are ignored: "value" in a text reply
  // does no harm. Position 6 is the failed kind, and a resource list may mix entries in array and
  // object form.
  const Case cases[] = {
      {R"({"kind":"failed","message":"m"})", std::nullopt, reply::Failed{"m"}},
      {R"({"kind":"failed","message":"m","bootId":null})", std::nullopt, reply::Failed{"m"}},
      {R"({"bootId":"b","kind":"failed","message":"m"})", "b", reply::Failed{"m"}},
      {R"({"message":"m","bootId":"b","kind":"failed"})", "b", reply::Failed{"m"}},
      {R"({"kind":"prompt","text":"t","description":null,"bootId":"b"})", "b",
       reply::Prompt{"t", std::nullopt}},
      {R"({"kind":"text","message":"m","isError":false,"extra":{"k":1},"value":3})", std::nullopt,
       reply::Text{"m", false}},
      {" \t{\"kind\":\"notFound\",\"message\":\"m\"}\r\n", std::nullopt, reply::NotFound{"m"}},
      {R"({"kind":"failed","message":"no line feed"})", std::nullopt,
       reply::Failed{"no line feed"}},
      {R"({"kind":6,"message":"m"})", std::nullopt, reply::Failed{"m"}},
      {R"({"kind":"resourceList","entries":[["u","n","d"],{"uri":"v","name":"o","description":"e"}]})",
       std::nullopt, reply::ResourceList{{{"u", "n", "d"}, {"v", "o", "e"}}}},
  };
  for (const Case& c : cases) {
    auto read = read_mcp_reply(c.line);
    ASSERT_TRUE(read) << c.line << ": " << read.error().message;
    EXPECT_EQ(read->boot_id, c.boot_id) << c.line;
    // A mismatch prints the decoded reply through describe_reply, because the line alone would not
    // show what the reader made of it.
    EXPECT_TRUE(read->payload == c.reply) << c.line << " gave " << describe_reply(read->payload);
  }
}

TEST(ReplyReader, RefusesFaultyReplies) {
  struct Case {
    std::string line;
    std::string error;
  };
  // Repeated keys, "bootId" included, are refused by the parser, before the identifier is taken
  // out. Position 7 is valid for a request but not here, as replies have seven kinds, 0 to 6. The
  // last row is valid JSON that is not an object, and the two before it have something after a
  // complete object.
  const Case cases[] = {
      {"", "unexpected end of input: the reply line is empty"},
      {"\n", "unexpected end of input"},
      {R"({"kind":"failed","message":"m","bootId":"a","bootId":"b"})", "repeated key `bootId`"},
      {R"({"kind":"failed","kind":"text","message":"m"})", "repeated key `kind`"},
      {R"({"kind":"failed","message":"m","bootId":7})",
       "invalid type for `bootId` of reply: expected a string or null, found a number"},
      {R"({"message":"m"})", "missing field `kind` of reply"},
      {R"({"kind":"Failed","message":"m"})",
       "unknown kind `Failed`, expected one of `structured`, `text`, `prompt`, `resource`, "
       "`resourceList`, `notFound`, `failed`"},
      {R"({"kind":7,"message":"m"})", "unknown kind 7"},
      {R"({"kind":"text","message":"m"})", "missing field `isError` of reply"},
      {R"({"kind":"text","message":"m","isError":"no"})",
       "invalid type for `isError` of reply: expected a boolean, found a string"},
      {R"({"kind":"structured"})", "missing field `value` of reply"},
      {R"({"kind":"prompt","text":"t","description":3})", "invalid type for `description`"},
      {R"({"kind":"resource","uri":"u"})", "missing field `text` of reply"},
      {R"({"kind":"resourceList","entries":{}})", "invalid type for `entries` of reply"},
      {R"({"kind":"resourceList","entries":[{"uri":"u","name":"n"}]})",
       "missing field `description` of ResourceEntry"},
      {R"({"kind":"failed","message":"m"} x)", "syntax error"},
      {R"({"kind":"failed","message":"m"}{})", "syntax error"},
      {"\"text\"", "invalid type for the reply: expected an object, found a string"},
  };
  for (const Case& c : cases) {
    auto read = read_mcp_reply(c.line);
    ASSERT_FALSE(read) << c.line;
    EXPECT_NE(read.error().message.find(c.error), std::string::npos)
        << c.line << " gave " << read.error().message;
  }
}

TEST(SurfaceReply, NeedsBothListsOfProtocolObjects) {
  // The prompts come before the tools to show that key order does not matter, and an empty
  // "inputSchema" object is enough.
  auto read = read_surface_reply(
      R"({"prompts":[{"name":"p"}],"tools":[{"name":"t","inputSchema":{}}],"bootId":"b"})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->boot_id, "b");
  EXPECT_EQ(read->payload.tools, Json::parse(R"([{"name":"t","inputSchema":{}}])"));
  EXPECT_EQ(read->payload.prompts, Json::parse(R"([{"name":"p"}])"));

  // Each row breaks one rule: a list missing, a list that is not an array, a tool without its
  // schema, a prompt without a name. The tool in the third row would pass as a prompt, since only
  // tools need "inputSchema".
  struct Case {
    const char* line;
    const char* error;
  };
  // The rows name their type because a range-for over a braced list has to deduce its element
  // type, which bare braces do not allow.
  for (const Case& c : {
           Case{R"({"tools":[]})", "missing field `prompts` of surface"},
           Case{R"({"tools":{},"prompts":[]})", "invalid type for `tools` of surface"},
           Case{R"({"tools":[{"name":"t"}],"prompts":[]})", "invalid entry 0 of `tools`"},
           Case{R"({"tools":[],"prompts":[{"title":"p"}]})", "invalid entry 0 of `prompts`"},
       }) {
    auto bad = read_surface_reply(c.line);
    ASSERT_FALSE(bad) << c.line;
    EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
  }
}

TEST(ImportReplyReader, TakesAnUnknownReasonAsUnknownAndNeedsMessagesWhereSaid) {
  // An unfamiliar reason must still arrive as a refusal, so the read succeeds with Unknown instead
  // of failing the reply. The line also has no "bootId", which is not an error.
  auto read = read_import_reply(R"({"meetingId":null,"rejection":{"reason":"tooLoud"}})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->payload.rejection->reason, ImportRejection::Reason::Unknown);
  EXPECT_EQ(read->boot_id, std::nullopt);

  // Reason 2 counts from 0 through busy and modelsNotReady to badFile, so its message is required
  // and kept. The missing "meetingId" reads as none.
  auto positional = read_import_reply(R"({"rejection":{"reason":2,"message":"m"}})");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->payload,
            (ImportReply{std::nullopt, ImportRejection{ImportRejection::Reason::BadFile, "m"}}));

  // Three faults that are not forgiven: a badFile without its message, a numeric meeting id, and a
  // rejection that is a bare string instead of an object.
  for (const char* line :
       {R"({"meetingId":null,"rejection":{"reason":"badFile"}})",
        R"({"meetingId":3,"rejection":null})", R"({"meetingId":null,"rejection":"busy"})"})
    EXPECT_FALSE(read_import_reply(line)) << line;
}

TEST(ModeJson, IsTheTaggedObject) {
  // "writes" appears for the remote kind alone, and there even when it is false, because read_mode
  // requires it.
  EXPECT_EQ(mode_json(Mode::owner()).dump(), R"({"kind":"owner"})");
  EXPECT_EQ(mode_json(Mode::library()).dump(), R"({"kind":"library"})");
  EXPECT_EQ(mode_json(Mode::remote(false)).dump(), R"({"kind":"remote","writes":false})");
}

TEST(DescribeReply, NamesTheKindAndCutsLongFields) {
  // The description is the kind, a space, and the remaining fields as compact JSON, without
  // repeating the kind inside the object.
  EXPECT_EQ(describe_reply(reply::Text{"hi", true}), R"(text {"message":"hi","isError":true})");
  const std::string long_one = describe_reply(reply::Failed{std::string(1000, 'x')});
  // The limit is counted in bytes and covers the whole description, kind included: at most 300
  // bytes and then the ellipsis, for a message of 1000 characters. The next check makes sure the
  // cut is visible.
  EXPECT_LE(long_one.size(), 300u + std::string("…").size());
  EXPECT_TRUE(long_one.ends_with("…"));
}

} // namespace
} // namespace vorma::app::mcp_bridge
