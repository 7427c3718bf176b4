/*
 * Pins down the relay's wire format from both sides: which frames are read or refused and with
 * what error, the exact text written for each outgoing message, and the forms in which a link
 * credential can be stored. The tests call the functions directly with literal JSON and need no
 * connection. Written forms are compared as whole strings, so a change in member order or spacing
 * fails as well as a change in content.
 */
#include "app/remote_mcp/relay_wire.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vorma::app::remote_mcp {
namespace {

TEST(RelayDown, ReadsEachVariantWhereverTheTagStands) {
  // The tag comes last here, so reading cannot depend on "t" being first. With "writes" left out,
  // the client gets no write access.
  auto open = read_down(R"({"s":"a1","client":"Claude","t":"open"})");
  ASSERT_TRUE(open) << open.error().message;
  const auto& opened = std::get<down::Open>(*open);
  EXPECT_EQ(opened.session, "a1");
  EXPECT_EQ(opened.client, "Claude");
  EXPECT_FALSE(opened.writes);

  auto writes = read_down(R"({"t":"open","s":"a2","client":"C","writes":true,"extra":[1]})");
  ASSERT_TRUE(writes);
  EXPECT_TRUE(std::get<down::Open>(*writes).writes);

  auto msg = read_down(R"({"t":"msg","s":"a1","m":{"jsonrpc":"2.0","id":1,"method":"ping"}})");
  ASSERT_TRUE(msg);
  EXPECT_EQ(std::get<down::Msg>(*msg).message["method"], "ping");
  // The message body may be a plain string, not only an object.
  auto text_msg = read_down(R"({"t":"msg","s":"a1","m":"just text"})");
  ASSERT_TRUE(text_msg);
  EXPECT_EQ(std::get<down::Msg>(*text_msg).message, "just text");

  // Whitespace around the object is accepted.
  auto close = read_down(R"(  {"t":"close","s":"a1"}  )");
  ASSERT_TRUE(close);
  EXPECT_EQ(std::get<down::Close>(*close).session, "a1");

  auto code = read_down(R"({"t":"code","code":"K7-22"})");
  ASSERT_TRUE(code);
  EXPECT_EQ(std::get<down::Code>(*code).code, "K7-22");

  // The second entry has its members in another order, an unknown one, no "writes" and a negative
  // time, which takes the signed path of the integer reader.
  auto apps = read_down(
      R"({"t":"apps","apps":[{"id":"x","client":"Claude","linkedAt":1700000000,"writes":true},
                             {"linkedAt":-5,"client":"Other","id":"y","note":"ignored"}]})");
  ASSERT_TRUE(apps) << apps.error().message;
  const auto& list = std::get<down::Apps>(*apps).apps;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (LinkedApp{"x", "Claude", 1700000000, true}));
  EXPECT_EQ(list[1], (LinkedApp{"y", "Other", -5, false}));

  // An empty list is a valid report of no linked clients, unlike a missing "apps".
  auto none = read_down(R"({"t":"apps","apps":[]})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(std::get<down::Apps>(*none).apps.empty());
}

TEST(RelayDown, RefusesMalformedFrames) {
  // Each case breaks one rule: the tag's exact case, presence and type; no duplicate members; each
  // member's presence and type; whole numbers within 64 signed bits, where 9223372036854775808 is
  // one too many; and exactly one JSON object to a frame. The last ones are not JSON at all, down
  // to empty text and bytes that are not UTF-8.
  const char* cases[] = {
      R"({"t":"Open","s":"a","client":"c"})",
      R"({"t":"OPEN","s":"a","client":"c"})",
      R"({"s":"a","client":"c"})",
      R"({"t":"open","t":"open","s":"a","client":"c"})",
      R"({"t":3,"s":"a","client":"c"})",
      R"({"t":"open","client":"c"})",
      R"({"t":"open","s":"a","client":"c","writes":"yes"})",
      R"({"t":"open","s":"a","s":"b","client":"c"})",
      R"({"t":"msg","s":"a"})",
      R"({"t":"close","s":7})",
      R"({"t":"code"})",
      R"({"t":"apps","apps":{}})",
      R"({"t":"apps","apps":[{"id":"x","client":"c","linkedAt":1.5}]})",
      R"({"t":"apps","apps":[{"id":"x","client":"c","linkedAt":"17"}]})",
      R"({"t":"apps","apps":[{"id":"x","client":"c","linkedAt":9223372036854775808}]})",
      R"({"t":"apps","apps":[{"id":"x","linkedAt":1}]})",
      R"({"t":"apps","apps":["x"]})",
      R"(["t","open"])",
      R"({"t":"close","s":"a"} {"t":"close","s":"b"})",
      "pong\n",
      "PONG",
      "",
      "\xff\xfe",
  };
  for (const char* frame : cases) {
    // Names the failing frame, as the assertions are shared by all cases.
    SCOPED_TRACE(frame);
    auto read = read_down(frame);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().message.empty());
  }
}

TEST(RelayDown, SaysWhatIsWrong) {
  EXPECT_EQ(read_down(R"({"t":"Open"})").error().message, R"(unknown message tag "Open")");
  EXPECT_EQ(read_down(R"({"t":"msg","s":"a"})").error().message, "missing member `m`");
  // The prefix gives the entry's index; errors about a top-level member, like the one before, have
  // none.
  EXPECT_EQ(
      read_down(R"({"t":"apps","apps":[{"id":"x","client":"c","linkedAt":1.5}]})").error().message,
      "apps[0]: member `linkedAt` is not a 64-bit integer");
}

TEST(RelayDown, RefusesNestingBeyondTheCap) {
  // 200 arrays inside the outer object make 201 levels, above the cap of 128, while 100 arrays
  // make 101 and fit. The brackets are balanced in both, so depth alone decides.
  const std::string deep =
      R"({"t":"msg","s":"a","m":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(read_down(deep));
  const std::string fine =
      R"({"t":"msg","s":"a","m":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(read_down(fine));
}

TEST(RelayUp, WritesTheTagFirstAndMembersInOrder) {
  EXPECT_EQ(write_up(up::CodeRequest{}), R"({"t":"code?"})");
  EXPECT_EQ(write_up(up::AppsRequest{}), R"({"t":"apps?"})");
  // The quotes inside the id must come out escaped, or they would end the JSON string early.
  EXPECT_EQ(write_up(up::Revoke{"app \"7\""}), R"({"t":"revoke","id":"app \"7\""})");
  EXPECT_EQ(write_up(up::Msg{"s1", R"({"jsonrpc":"2.0","id":1,"result":{}})"}),
            R"({"t":"msg","s":"s1","m":{"jsonrpc":"2.0","id":1,"result":{}}})");
  // The message travels as the value it is, not as a string holding JSON.
  auto back = read_down(write_up(up::Msg{"s1", R"([1,"two"])"}));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::get<down::Msg>(*back).message.is_array());
}

TEST(RelayLink, StoredFormRoundTripsAndAcceptsTheOtherShapes) {
  auto made = make_link();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id.size(), 32u);
  EXPECT_EQ(made->key.size(), 64u);
  EXPECT_EQ(made->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(made->key.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string stored = write_link(*made);
  // The exact text fixes the stored form: "id" before "key" and no spaces.
  EXPECT_EQ(stored, R"({"id":")" + made->id + R"(","key":")" + made->key + R"("})");
  EXPECT_EQ(read_link(stored), *made);

  // The id is shorter than a generated one and the key is not hex: reading demands neither the
  // generated length nor a hex key.
  const Link expected{"0a1b", "secret"};
  EXPECT_EQ(read_link(R"({"key":"secret","id":"0a1b","v":2})"), expected);
  EXPECT_EQ(read_link(R"(["0a1b","secret"])"), expected);
}

TEST(RelayLink, UnreadableStoredFormsSayWhy) {
  // Covers a missing, repeated or mistyped member, arrays of the wrong length or element type, a
  // value that is neither object nor array, text that is not JSON, and ids that are not hex. An id
  // such as "../x?y=1" would otherwise change the path and query of the connection URL.
  const char* cases[] = {
      R"({"id":"0a1b"})",
      R"({"id":"0a1b","key":"k","key":"k"})",
      R"({"id":12,"key":"k"})",
      R"(["0a1b"])",
      R"(["0a1b","k","x"])",
      R"(["0a1b",5])",
      R"("0a1b")",
      "not json",
      R"({"id":"../x?y=1","key":"k"})",
      R"({"id":"","key":"k"})",
  };
  for (const char* stored : cases) {
    SCOPED_TRACE(stored);
    auto read = read_link(stored);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("remote link unreadable: "))
        << read.error().message;
  }
}

TEST(RelayLink, RandomHexIsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto hex = random_hex(16);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->size(), 32u);
    seen.insert(*hex);
  }
  // The set drops repeats, so 20 entries mean 20 different values. With 16 random bytes each, a
  // chance repeat is negligible.
  EXPECT_EQ(seen.size(), 20u);
  // Zero bytes is a valid request and gives empty text, not an error.
  EXPECT_EQ(random_hex(0), std::string());
}

TEST(RelayLinkedApp, StatusFormKeepsTheMemberOrder) {
  // Compared as text, so that the order of the members counts too.
  EXPECT_EQ(linked_app_json({"x", "Claude", 17, false}).dump(),
            R"({"id":"x","client":"Claude","linkedAt":17,"writes":false})");
}

} // namespace
} // namespace vorma::app::remote_mcp
