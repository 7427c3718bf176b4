/*
 * Pins the JSON text of change sets and single rows in both directions. Values built with make_row
 * and sample_changeset are written, compared with exact text and read back, while tables of texts
 * state what the readers accept and what they refuse with the Codec kind. Smaller tests cover
 * read_probe, which gets the schema number alone, changeset_schema, which derives that number from
 * the rows and refs, and check_clock_text. The last test mutates valid texts and requires reader,
 * writer and probe to agree on whatever still reads.
 */
#include "vorma-sync-core/exchange/changeset.h"

#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

using Json = nlohmann::json;
using Fields = std::map<std::string, FieldValue>;

// Without the last two arguments the row has no columns and no presence clock.
RowChange make_row(std::string tbl, std::string pk, Fields fields = {},
                   std::optional<std::string> present = std::nullopt) {
  return RowChange{std::move(tbl), std::move(pk), std::move(fields), std::move(present)};
}

const std::string kClockA = "1767110400000-000042-ab000000000000000000000000000000";
const std::string kClockB = "1767110400001-000000-cd000000000000000000000000000000";
const std::string kDevice = "0123456789abcdef0123456789abcdef";

// The rows differ on purpose: one with two columns and no presence, one with a null value and a
// presence clock, and one with no columns at all. Tests compare against this value and its exact
// text, so a change here needs the same change in the expected string.
Changeset sample_changeset() {
  Changeset changeset;
  changeset.schema = 4;
  changeset.rows.push_back(
      make_row("meeting", "m1",
               {{"title", {Json("Plan"), kClockA}}, {"durationSec", {Json(12.5), kClockB}}}));
  changeset.rows.push_back(
      make_row("meeting_tag", "m1|t1", {{"addedAt", {Json(nullptr), kClockA}}}, kClockB));
  changeset.rows.push_back(make_row("dictation", "d1", {}));
  changeset.refs.push_back(make_row("tag", "t1", {{"hue", {Json(200), kClockA}}}));
  changeset.origins = {{"m1", kDevice}};
  changeset.dictation_origins = {{"d1", kDevice}};
  return changeset;
}

TEST(ChangesetWriter, CompactTextInTheFixedKeyOrder) {
  const std::string text = write_changeset(sample_changeset());
  // Columns come out in the order of the map, not in the order given: durationSec stands before
  // title although the sample lists title first. An absent presence leaves its key out, as in the
  // first and third rows.
  EXPECT_EQ(
      text,
      "{\"schema\":4,\"rows\":["
      "{\"tbl\":\"meeting\",\"pk\":\"m1\",\"fields\":{\"durationSec\":{\"v\":12.5,\"hlc\":\"" +
          kClockB + "\"},\"title\":{\"v\":\"Plan\",\"hlc\":\"" + kClockA +
          "\"}}},"
          "{\"tbl\":\"meeting_tag\",\"pk\":\"m1|t1\",\"fields\":{\"addedAt\":{\"v\":null,\"hlc\":"
          "\"" +
          kClockA + "\"}},\"present\":\"" + kClockB +
          "\"},"
          "{\"tbl\":\"dictation\",\"pk\":\"d1\",\"fields\":{}}],"
          "\"refs\":[{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"hue\":{\"v\":200,\"hlc\":\"" +
          kClockA +
          "\"}}}],"
          "\"origins\":{\"m1\":\"" +
          kDevice + "\"},\"dictation_origins\":{\"d1\":\"" + kDevice + "\"}}");
  EXPECT_EQ(*read_changeset(text), sample_changeset());
}

// Gathering writes each row once and builds the message from those texts.
TEST(ChangesetWriter, WrittenRowsMakeTheSameText) {
  // The empty change set covers the joining of no rows, no refs and no origins.
  for (Changeset changeset : {sample_changeset(), Changeset{}}) {
    std::vector<std::string> rows, refs;
    for (const auto& row : changeset.rows) {
      // All value texts are made before the first WrittenField, so this vector has stopped growing
      // and its strings stay in place while the fields are built and written.
      std::vector<std::string> values;
      std::vector<WrittenField> fields;
      for (const auto& [column, field] : row.fields)
        values.push_back(field.v.dump());
      // Pairs each column with its dumped value by position. This holds because both loops walk
      // the same unchanged map and so meet the columns in the same order.
      std::size_t i = 0;
      for (const auto& [column, field] : row.fields)
        fields.push_back({column, values[i++], field.hlc});
      // Three ways to one row text must agree byte for byte: from separate pieces, from the whole
      // RowChange, and through written_row.
      rows.push_back(write_row_text(row.tbl, row.pk, fields, row.present));
      EXPECT_EQ(rows.back(), write_row_change(row));
      EXPECT_EQ(written_row(row).text, rows.back());
    }
    for (const auto& row : changeset.refs)
      refs.push_back(write_row_change(row));
    // Joins the row texts already made, and must match the writer that starts from the values.
    EXPECT_EQ(write_changeset_text(changeset.schema, rows, refs, changeset.origins,
                                   changeset.dictation_origins),
              write_changeset(changeset));
  }
}

TEST(ChangesetWriter, LeavesOutEmptyOriginsAndAbsentPresence) {
  // The schema is not set here, so the 2 in the expected text is the default of a new Changeset.
  Changeset changeset;
  changeset.rows.push_back(make_row("tag", "t1"));
  EXPECT_EQ(write_changeset(changeset),
            "{\"schema\":2,\"rows\":[{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{}}],\"refs\":[]}");
}

TEST(ChangesetWriter, ReplacesBytesThatAreNotUtf8) {
  // Two kinds of bad byte: \xff can stand nowhere in UTF-8, and \xc3 opens a two-byte character
  // that the z does not complete. Only the bad byte is replaced, by the three bytes of U+FFFD, so
  // the z stays. In the C++ literal the escape ends before z because z is not a hex digit.
  RowChange row = make_row("note", "n\xff", {{"text", {Json("a\xc3z"), kClockA}}});
  const std::string text = write_row_change(row);
  EXPECT_EQ(text, "{\"tbl\":\"note\",\"pk\":\"n\xef\xbf\xbd\",\"fields\":{\"text\":{\"v\":"
                  "\"a\xef\xbf\xbdz\",\"hlc\":\"" +
                      kClockA + "\"}}}");
  auto back = read_row_change(text);
  ASSERT_TRUE(back);
  // The text reads back, but to the replaced key and not the one written, so a row with bad bytes
  // does not survive the round trip unchanged.
  EXPECT_EQ(back->pk, "n\xef\xbf\xbd");
  // Characters outside ASCII stand as UTF-8, not as escapes.
  EXPECT_EQ(write_row_change(make_row("tag", "\xc3\xa9")),
            "{\"tbl\":\"tag\",\"pk\":\"\xc3\xa9\",\"fields\":{}}");
}

TEST(ChangesetReader, AcceptsAnyOrderWhiteSpaceAndArrayForms) {
  // Keeps the default schema, which has to equal the 2 in each text below.
  const Changeset want = [] {
    Changeset c;
    c.rows.push_back(make_row("meeting_tag", "m1|t1", {{"addedAt", {Json(5), kClockA}}}, kClockB));
    return c;
  }();
  // The field and the row name their keys in the reverse of the writer's order.
  const std::string field = "{\"hlc\":\"" + kClockA + "\",\"v\":5}";
  const std::string row = "{\"present\":\"" + kClockB + "\",\"fields\":{\"addedAt\":" + field +
                          "},\"pk\":\"m1|t1\",\"tbl\":\"meeting_tag\"}";
  // In array form the position stands for the key: a change set is schema, rows, refs and then the
  // two origin maps, a row is tbl, pk, fields, present, and a field is value, clock. The forms mix
  // freely, as an array change set may hold object rows and an object change set may hold array
  // rows.
  const std::string texts[] = {
      "{\"refs\":[],\"rows\":[" + row + "],\"schema\":2}",
      " \n{ \"schema\" : 2 ,\t\"rows\" : [ " + row + " ] , \"refs\" : [ ] } \r\n",
      "[2,[" + row + "],[]]",
      "[2,[" + row + "],[],{},{}]",
      "{\"schema\":2,\"rows\":[[\"meeting_tag\",\"m1|t1\",{\"addedAt\":[5,\"" + kClockA +
          "\"]},\"" + kClockB + "\"]],\"refs\":[]}",
      // Unknown keys of a row and a field are skipped, whatever their values.
      "{\"schema\":2,\"rows\":[{\"x\":{\"y\":[1,{}]},\"tbl\":\"meeting_tag\",\"pk\":\"m1|t1\","
      "\"fields\":{\"addedAt\":{\"v\":5,\"extra\":null,\"hlc\":\"" +
          kClockA + "\"}},\"present\":\"" + kClockB + "\"}],\"refs\":[]}",
  };
  for (const std::string& text : texts) {
    auto read = read_changeset(text);
    ASSERT_TRUE(read) << text << "\n" << read.error().cause;
    EXPECT_EQ(*read, want) << text;
  }
}

TEST(ChangesetReader, AbsentMapsAreEmptyAndTheLaterOriginCounts) {
  auto bare = read_changeset("{\"schema\":2,\"rows\":[],\"refs\":[]}");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->origins.empty());
  EXPECT_TRUE(bare->dictation_origins.empty());
  EXPECT_EQ(read_changeset("[2,[],[]]"), *bare);

  // The keys of the origin maps are data, so a repeat is no error and the last one stands: m1
  // reads aa, then cc, and ends as cc. Repeated record keys such as schema are refused instead.
  auto twice = read_changeset("{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":{\"m1\":\"aa\","
                              "\"m2\":\"bb\",\"m1\":\"cc\"},"
                              "\"dictation_origins\":{\"d1\":\"x\",\"d1\":\"y\"}}");
  ASSERT_TRUE(twice) << twice.error().cause;
  EXPECT_EQ(twice->origins, (std::map<std::string, std::string>{{"m1", "cc"}, {"m2", "bb"}}));
  EXPECT_EQ(twice->dictation_origins, (std::map<std::string, std::string>{{"d1", "y"}}));
}

TEST(ChangesetReader, PresenceNullOrAbsentIsNone) {
  // An explicit null, a missing key and a null in fourth place must not be told apart after
  // reading.
  for (const std::string text :
       {"{\"tbl\":\"meeting_tag\",\"pk\":\"a|b\",\"fields\":{}}",
        "{\"tbl\":\"meeting_tag\",\"pk\":\"a|b\",\"fields\":{},\"present\":null}",
        "[\"meeting_tag\",\"a|b\",{},null]"}) {
    auto row = read_row_change(text);
    ASSERT_TRUE(row) << text;
    EXPECT_EQ(row->present, std::nullopt) << text;
  }
}

TEST(ChangesetReader, RefusesWhatIsNotAChangeset) {
  const std::string row = "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{}}";
  // The rules behind the cases: a key of the change set may appear once, even if the repeat is
  // identical, and an unknown one is refused, unlike in a row. Null does not count as absent, so
  // origins may be left out but not be null. The array form takes three to five elements, hence
  // the refusals of two and six. The schema must be an unsigned 32-bit integer, which rules out
  // 2.0, -1 and 4294967296.
  const std::string cases[] = {
      "",
      "not json",
      "2",
      "{\"schema\":2,\"rows\":[],\"refs\":[]} x",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"extra\":1}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"schema\":2}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":{},\"origins\":{}}",
      "{\"schema\":2,\"rows\":[]}",
      "{\"rows\":[],\"refs\":[]}",
      "{\"schema\":null,\"rows\":[],\"refs\":[]}",
      "{\"schema\":2,\"rows\":null,\"refs\":[]}",
      "{\"schema\":2,\"rows\":[],\"refs\":null}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":null}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"dictation_origins\":null}",
      "[2,[],[],null]",
      "{\"schema\":2.0,\"rows\":[],\"refs\":[]}",
      "{\"schema\":-1,\"rows\":[],\"refs\":[]}",
      "{\"schema\":4294967296,\"rows\":[],\"refs\":[]}",
      "{\"schema\":\"2\",\"rows\":[],\"refs\":[]}",
      "{\"schema\":2,\"rows\":{},\"refs\":[]}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":{\"m1\":5}}",
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":[]}",
      "[2,[]]",
      "[2,[],[],{},{},{}]",
      "[]",
      // One bad row spoils the whole.
      "{\"schema\":2,\"rows\":[" + row + ",{\"tbl\":\"tag\",\"fields\":{}}],\"refs\":[]}",
      "{\"schema\":2,\"rows\":[],\"refs\":[" + row + ",5]}",
      // Strings must be UTF-8.
      "{\"schema\":2,\"rows\":[],\"refs\":[],\"origins\":{\"m\xff\":\"a\"}}",
  };
  for (const std::string& text : cases) {
    auto read = read_changeset(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << text;
  }
  // Both ends of the schema range are read; the reader does not judge whether the number is a
  // known one.
  EXPECT_EQ(read_changeset("{\"schema\":4294967295,\"rows\":[],\"refs\":[]}")->schema, 4294967295u);
  EXPECT_EQ(read_changeset("{\"schema\":0,\"rows\":[],\"refs\":[]}")->schema, 0u);
}

TEST(ChangesetReader, RefusesWhatIsNotARowChange) {
  const std::string clock = "\"" + kClockA + "\"";
  // A row needs tbl, pk and fields, and a field needs v and hlc. A null presence still counts as
  // given, so a second one is a repeat. Array rows take three or four elements and array fields
  // exactly two, which is why the cases stand one below and one above. Unlike an origin, a column
  // given twice is refused and not overwritten.
  const std::string cases[] = {
      "{\"pk\":\"t1\",\"fields\":{}}",
      "{\"tbl\":\"tag\",\"fields\":{}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\"}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":[]}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":null}",
      "{\"tbl\":5,\"pk\":\"t1\",\"fields\":{}}",
      "{\"tbl\":\"tag\",\"pk\":null,\"fields\":{}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{},\"present\":5}",
      "{\"tbl\":\"tag\",\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{},\"present\":null,\"present\":null}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"hlc\":" + clock + "}}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"v\":1}}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"v\":1,\"hlc\":5}}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"v\":1,\"v\":2,\"hlc\":" + clock +
          "}}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"v\":1,\"hlc\":" + clock +
          ",\"hlc\":" + clock + "}}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":5}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":[1]}}",
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":[1," + clock + ",2]}}",
      // A column given twice.
      "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":[1," + clock + "],\"name\":[2," + clock +
          "]}}",
      "[\"tag\",\"t1\"]",
      "[\"tag\",\"t1\",{},null,null]",
      "\"tag\"",
  };
  for (const std::string& text : cases) {
    auto read = read_row_change(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << text;
  }
}

TEST(ChangesetReader, RepeatsInsideSkippedOrValueObjectsDoNotCount) {
  // An unknown key given twice is skipped both times; a value's own object
  // may repeat a key (the later counts), and that does not spoil its record.
  auto row = read_row_change(
      "{\"tbl\":\"tag\",\"x\":1,\"x\":{\"a\":1,\"a\":2},\"pk\":\"t1\",\"fields\":{\"name\":{\"v\":"
      "{\"k\":1,\"k\":2},\"hlc\":\"" +
      kClockA + "\"}}}");
  ASSERT_TRUE(row) << row.error().cause;
  // The nested braces make the object {"k":2} and not an array, because nlohmann::json turns a
  // list of pairs that start with a string into an object.
  EXPECT_EQ(row->fields.at("name").v, Json({{"k", 2}}));
}

// A value nested `levels` deep in arrays, inside a row (three levels of its own).
std::string row_with_nesting(std::size_t levels) {
  return "{\"tbl\":\"tag\",\"pk\":\"t1\",\"fields\":{\"name\":{\"hlc\":\"" + kClockA +
         "\",\"v\":" + std::string(levels, '[') + std::string(levels, ']') + "}}}";
}

TEST(ChangesetReader, NestingOf128LevelsIsTheMost) {
  // With the row's own three levels, 125 arrays make 128 and 126 make 129. The depth of 100000
  // must end in a refusal too, where a reader recursing without a limit could run out of stack.
  EXPECT_TRUE(read_row_change(row_with_nesting(125)));
  EXPECT_FALSE(read_row_change(row_with_nesting(126)));
  EXPECT_FALSE(read_row_change(row_with_nesting(100000)));
  // Skipped values count towards the depth as well: the outer object and 127 arrays make 128.
  EXPECT_TRUE(
      read_probe("{\"schema\":2,\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"));
  EXPECT_FALSE(
      read_probe("{\"schema\":2,\"x\":" + std::string(128, '[') + std::string(128, ']') + "}"));
  // Nothing is closed here, so the refusal must not depend on finding the end of the nesting.
  EXPECT_FALSE(read_probe(std::string(100000, '[')));
}

TEST(ChangesetProbe, ReadsSchemaAndSkipsEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> schema; // none: refused
  };
  // Only a schema at the top level counts, and exactly once; the one inside a is passed over, and
  // a itself may repeat. The array form has one element here, so [2,[],[]], which read_changeset
  // accepts, is refused. A missing closing brace or text after the end is refused too, so the
  // probe cannot stop once it has the number.
  const Case cases[] = {
      {"{\"schema\":5}", 5},
      {"{\"a\":{\"schema\":9},\"rows\":[1,2,{\"x\":null}],\"schema\":3,\"b\":\"s\",\"a\":7}", 3},
      {" [2] ", 2},
      {"[2,[],[]]", std::nullopt},
      {"[2,[]]", std::nullopt},
      {"[]", std::nullopt},
      {"[[2]]", std::nullopt},
      {"{}", std::nullopt},
      {"{\"rows\":[]}", std::nullopt},
      {"{\"schema\":2,\"schema\":2}", std::nullopt},
      {"{\"schema\":2.0}", std::nullopt},
      {"{\"schema\":-1}", std::nullopt},
      {"{\"schema\":null}", std::nullopt},
      {"{\"schema\":{\"v\":2}}", std::nullopt},
      {"{\"schema\":[2]}", std::nullopt},
      {"{\"schema\":\"2\"}", std::nullopt},
      {"{\"schema\":2", std::nullopt},
      {"{\"schema\":2}{}", std::nullopt},
      {"2", std::nullopt},
      {"\"schema\"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_probe(c.text);
    ASSERT_EQ(read.has_value(), c.schema.has_value()) << c.text;
    if (read)
      EXPECT_EQ(*read, *c.schema) << c.text;
    else
      EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << c.text;
  }
  // Puts the schema behind 1000 skipped keys. The comma after each entry is right because the
  // schema entry always follows.
  std::string many = "{";
  for (int i = 0; i < 1000; ++i)
    many += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  many += "\"schema\":4}";
  EXPECT_EQ(*read_probe(many), 4u);
}

TEST(ChangesetSchema, HighestFeatureOverRowsAndRefs) {
  const FieldValue f{Json(nullptr), kClockA};
  struct Case {
    std::vector<RowChange> rows;
    std::vector<RowChange> refs;
    std::uint32_t schema;
  };
  // The base is 2. A meeting with sourceLocks needs 3, a dictation row needs 4 even without
  // columns, and a summary with cutOff needs 5. The highest over rows and refs wins, so cutOff
  // beside a dictation gives 5. A column counts only in its own table: the note with both names
  // stays at 2.
  const Case cases[] = {
      {{}, {}, 2},
      {{make_row("meeting", "m", {{"title", f}})}, {}, 2},
      {{make_row("meeting", "m", {{"sourceLocks", f}})}, {}, 3},
      {{}, {make_row("dictation", "d")}, 4},
      {{make_row("summary", "s", {{"cutOff", f}})}, {make_row("dictation", "d")}, 5},
      {{make_row("summary", "s", {{"text", f}})}, {}, 2},
      {{make_row("note", "n", {{"cutOff", f}, {"sourceLocks", f}})}, {}, 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(changeset_schema(cases[i].rows, cases[i].refs), cases[i].schema) << i;
}

TEST(ChangesetClock, OnlyTheFixedFormIsAClock) {
  EXPECT_EQ(check_clock_text(kClockA), std::nullopt);
  // The last two shapes that keep the full length are the telling ones: a sign in place of the
  // first digit, and capital hex digits at offset 21, where the node begins. The others are one
  // character short, one too long, and empty.
  for (const std::string& bad : {kClockA.substr(1), kClockA + "0", "+" + kClockA.substr(1),
                                 kClockA.substr(0, 21) + "AB" + kClockA.substr(23), std::string()})
    EXPECT_EQ(check_clock_text(bad), "sync: refused a bad clock") << bad;
}

TEST(ChangesetReader, SeededMutationsAreRefusedOrReadConsistently) {
  const Changeset sample = sample_changeset();
  const std::string samples[] = {
      write_changeset(sample),
      "[4,[[\"meeting\",\"m1\",{\"title\":[\"x\",\"" + kClockA + "\"]}]],[],{\"m1\":\"" + kDevice +
          "\"}]",
      " { \"refs\" : [ ] , \"schema\" : 2 , \"rows\" : [ ] , \"origins\" : { \"a\" : \"b\" } } ",
  };
  const std::string rows[] = {write_row_change(sample.rows[0]), write_row_change(sample.rows[1]),
                              "[\"tag\",\"t1\",{\"hue\":{\"hlc\":\"" + kClockA +
                                  "\",\"v\":3}},null]"};
  testing::ByteMutator mutator(0xc0dec);
  // Holds the mutator by reference, so the change set texts and the row texts draw from one
  // running sequence.
  auto mutated = [&](const std::string& text) {
    const Bytes bytes = mutator.mutate(Bytes(text.begin(), text.end()));
    return std::string(bytes.begin(), bytes.end());
  };
  // Counts both outcomes, since a run in which everything was refused would pass the loop without
  // once checking a round trip.
  int read_count = 0;
  int refused_count = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = mutated(samples[round % std::size(samples)]);
    auto read = read_changeset(text);
    ++(read ? read_count : refused_count);
    auto probe = read_probe(text);
    if (read) {
      // What reads writes back to a text that reads the same.
      EXPECT_EQ(*read_changeset(write_changeset(*read)), *read) << text;
      // Only the object form is held to the probe, because the probe refuses an array of three or
      // more elements that the reader takes. For a blank text the search gives npos, which fails
      // the size test and keeps the index in range.
      if (text.find_first_not_of(" \t\r\n") < text.size() &&
          text[text.find_first_not_of(" \t\r\n")] == '{') {
        // The agreement runs one way: the probe may accept a text that the reader refuses, for
        // instance one with an unknown key.
        ASSERT_TRUE(probe) << text;
        EXPECT_EQ(*probe, read->schema) << text;
      }
    } else {
      EXPECT_EQ(read.error().kind, SyncErrorKind::Codec) << text;
    }
    if (!probe) {
      EXPECT_EQ(probe.error().kind, SyncErrorKind::Codec) << text;
    }

    // The row reader gets its own mutated text in the same round, independent of the outcome
    // above.
    const std::string row_text = mutated(rows[round % std::size(rows)]);
    auto row = read_row_change(row_text);
    if (row)
      EXPECT_EQ(*read_row_change(write_row_change(*row)), *row) << row_text;
    else
      EXPECT_EQ(row.error().kind, SyncErrorKind::Codec) << row_text;
  }
  // The mutations reach both roads.
  EXPECT_GT(read_count, 100);
  EXPECT_GT(refused_count, 100);
}

} // namespace
} // namespace vorma::sync
