#include "app/sync/store/sync_rows.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/text/sha256.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::app::sync {
namespace {

using database::testing::rows_text;
using nlohmann::json;
using vorma::sync::find_sync_table;
using vorma::sync::format_hlc;
using vorma::sync::Hlc;
using vorma::sync::SyncTable;

const SyncTable& table(std::string_view name) { return *find_sync_table(name); }

Hlc clock_at(std::uint64_t wall_ms, std::uint32_t counter = 0, std::uint8_t node_byte = 1) {
  Hlc clock{.wall_ms = wall_ms, .counter = counter};
  clock.node.bytes.fill(node_byte);
  return clock;
}

// `floats` little-endian floats of `fill`, the one at `odd_at` (if any) being `odd`.
std::vector<std::uint8_t> embedding_bytes(std::size_t floats, float fill,
                                          std::size_t odd_at = SIZE_MAX, float odd = 0) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < floats; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(i == odd_at ? odd : fill);
    for (std::size_t b = 0; b < 4; ++b)
      bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return bytes;
}

class SyncRowsTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    writer_.emplace(std::move(*writer));
  }
  void TearDown() override { writer_.reset(); }

  database::Connection& conn() { return writer_->connection(); }
  void run(std::string_view sql) { ASSERT_EQ(database::testing::try_exec(conn(), sql), ""); }

  std::optional<database::WriterGuard> writer_;
};

TEST_F(SyncRowsTest, SyncRowsRoundTripAndUpsert) {
  const SyncRowState first{
      {FieldDigest{1, 2, 3, 4, 5, 6, 7, 8}, FieldDigest{9}},
      {{"text", format_hlc(clock_at(5))}, {"$present", format_hlc(clock_at(4))}}};
  ASSERT_TRUE(write_sync_row(conn(), "segment", "s1", first));
  EXPECT_EQ(read_sync_row(conn(), "segment", "s1").value(), first);
  EXPECT_EQ(read_sync_row(conn(), "segment", "s2").value(), std::nullopt);
  // Stored compactly, keys in byte order.
  EXPECT_EQ(rows_text(conn(), "SELECT length(hashes), clocks FROM sync_row"),
            "16|{\"$present\":\"" + format_hlc(clock_at(4)) + "\",\"text\":\"" +
                format_hlc(clock_at(5)) + "\"}");

  const SyncRowState second{{}, {}};
  ASSERT_TRUE(write_sync_row(conn(), "segment", "s1", second));
  EXPECT_EQ(read_sync_row(conn(), "segment", "s1").value(), second);
  EXPECT_EQ(rows_text(conn(), "SELECT count(*), typeof(hashes), clocks FROM sync_row"),
            "1|blob|{}");
}

// Many rows written together store as each written alone would, an existing one replaced.
TEST_F(SyncRowsTest, ManyRowsWrittenTogetherMatchRowsWrittenAlone) {
  auto state_of = [](int n) {
    return SyncRowState{{FieldDigest{static_cast<std::uint8_t>(n), 1}, FieldDigest{2}},
                        {{"text", format_hlc(clock_at(static_cast<std::uint64_t>(n) + 1))}}};
  };
  ASSERT_TRUE(write_sync_row(conn(), "segment", "s-7", state_of(1000)));
  ASSERT_TRUE(write_sync_row(conn(), "note", "s-8", state_of(2000)));
  std::vector<std::pair<std::string, SyncRowState>> rows;
  for (int n = 0; n < 300; ++n)
    rows.emplace_back("s-" + std::to_string(n), state_of(n));
  ASSERT_TRUE(write_sync_rows(conn(), "segment", rows));
  EXPECT_EQ(rows_text(conn(), "SELECT count(*) FROM sync_row"), "301");
  for (const int n : {0, 7, 8, 127, 128, 299}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(read_sync_row(conn(), "segment", "s-" + std::to_string(n)).value(), state_of(n));
  }
  EXPECT_EQ(read_sync_row(conn(), "note", "s-8").value(), state_of(2000));
  ASSERT_TRUE(write_sync_rows(conn(), "segment", {}));
}

TEST_F(SyncRowsTest, StoredRowsReadLeniently) {
  run("INSERT INTO sync_row VALUES ('tag', 't1', zeroblob(20), '{\"a\":\"1\",\"a\":\"2\"}')");
  auto state = read_sync_row(conn(), "tag", "t1");
  ASSERT_TRUE(state) << state.error();
  ASSERT_TRUE(*state);
  EXPECT_EQ((*state)->hashes.size(), 2u); // the 4-byte remainder is ignored
  EXPECT_EQ((*state)->clocks, (std::map<std::string, std::string>{{"a", "2"}}));
}

TEST_F(SyncRowsTest, BadClocksAreRefusedWithTheirRow) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"title\":5}", "the clock of title is not a string"},
      {"[\"x\"]", "not a JSON object"},
      {"{", "not JSON"},
  };
  for (const auto& [clocks, reason] : cases) {
    SCOPED_TRACE(clocks);
    run("DELETE FROM sync_row");
    auto insert = conn().prepare("INSERT INTO sync_row VALUES ('meeting', 'm1', x'', ?1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_all(clocks));
    ASSERT_TRUE(insert->run());
    auto state = read_sync_row(conn(), "meeting", "m1");
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(), "sync: bad clocks for meeting/m1: " + reason);
  }
}

// The clocks this device writes are read without the JSON parser; every
// stored text must still read as the parser reads it, or be refused alike.
TEST_F(SyncRowsTest, StoredClocksReadAsTheirJson) {
  const std::string clock = format_hlc(clock_at(7));
  const std::string texts[] = {
      "{}",
      "{\"text\":\"" + clock + "\"}",
      "{\"$present\":\"1\",\"text\":\"2\",\"title\":\"3\"}",
      "{\"b\":\"1\",\"a\":\"2\",\"b\":\"3\"}",
      "{\"a\":\"\"}",
      "{ \"a\" : \"1\" }",
      "{\"a\":\"x\\\"y\"}",
      "{\"\\u0061\":\"\\u0031\"}",
      "{\"\xc3\xa9\":\"1\"}",
      "{\"a\":\"1\",}",
      "{\"a\":\"1\"",
      "{\"a\":\"1\",\"b\"}",
      "{\"a\":\"1\"\"b\":\"2\"}",
      "{\"a\"\"1\"}",
      "{,}",
      "{\"a\":1}",
      "{\"a\":\"1\"}}",
      "{\"a\":\"tab\there\"}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    run("DELETE FROM sync_row");
    auto insert = conn().prepare("INSERT INTO sync_row VALUES ('meeting', 'm1', x'', ?1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_all(text));
    ASSERT_TRUE(insert->run());
    auto state = read_sync_row(conn(), "meeting", "m1");
    const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    bool readable = parsed.is_object();
    std::map<std::string, std::string> expected;
    if (readable) {
      for (const auto& [column, value] : parsed.items()) {
        if (!value.is_string()) {
          readable = false;
          break;
        }
        expected[column] = value.get<std::string>();
      }
    }
    ASSERT_EQ(state.has_value(), readable) << (state ? "" : state.error());
    if (readable) EXPECT_EQ((*state)->clocks, expected);
  }
}

TEST_F(SyncRowsTest, DatabaseFailuresNameTheirStep) {
  run("DROP TABLE sync_row; DROP TABLE sync_alias");
  const std::string cause = "no such table: ";
  EXPECT_EQ(read_sync_row(conn(), "tag", "t").error(),
            "sync: read sync_row failed: " + cause + "sync_row");
  EXPECT_EQ(write_sync_row(conn(), "tag", "t", {}).error(),
            "sync: write sync_row failed: " + cause + "sync_row");
  EXPECT_EQ(resolve_alias(conn(), "tag", "t").error(),
            "sync: read sync_alias failed: " + cause + "sync_alias");
}

TEST(FieldDigest, IsThePrefixOfTheCompactTextsSha256) {
  const json value = json::parse(R"({ "b" : 1, "a" : [1, 2.5, "é"] })");
  const auto full = sha256(R"({"a":[1,2.5,"é"],"b":1})");
  FieldDigest expected{};
  std::memcpy(expected.data(), full.data(), expected.size());
  EXPECT_EQ(field_digest(value), expected);
  // Types count: 1 and 1.0 are different values.
  EXPECT_NE(field_digest(json(1)), field_digest(json(1.0)));
  EXPECT_NE(field_digest(json(nullptr)), field_digest(json("")));
  // Text that is not UTF-8 digests as its replaced form and never throws.
  EXPECT_EQ(field_digest(json(std::string("a\xff"))), field_digest(json("a\xef\xbf\xbd")));
}

TEST_F(SyncRowsTest, AliasChainsAreFollowedAtMostSixteenLookUps) {
  struct Case {
    std::string entries; // VALUES list of (remote, local)
    std::string from;
    std::string to;
  };
  std::string long_chain;
  for (int i = 0; i < 20; ++i)
    long_chain += (i ? "," : "") + fmt::format("('tag','c{}','c{}')", i, i + 1);
  const std::vector<Case> cases = {
      {"", "a", "a"},
      {"('tag','a','b')", "a", "b"},
      {"('tag','a','b'),('tag','b','c')", "a", "c"},
      {"('tag','a','a')", "a", "a"},
      {"('tag','a','b'),('tag','b','a')", "a", "a"},
      {"('speaker','a','b')", "a", "a"},
      {long_chain, "c0", "c16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    run("DELETE FROM sync_alias");
    if (!c.entries.empty())
      run("INSERT INTO sync_alias (kind, remote_id, local_id) VALUES " + c.entries);
    EXPECT_EQ(resolve_alias(conn(), "tag", c.from).value(), c.to);
  }
}

TEST_F(SyncRowsTest, OnlyMeetingTagTagIdIsMappedThroughAliases) {
  run("INSERT INTO sync_alias VALUES ('tag', 'remote', 'local')");
  EXPECT_EQ(alias_kind("meeting_tag", "tagId"), "tag");
  EXPECT_EQ(alias_kind("meeting_tag", "meetingId"), std::nullopt);
  EXPECT_EQ(alias_kind("tag", "id"), std::nullopt);
  EXPECT_EQ(map_reference_id(conn(), "meeting_tag", "tagId", "remote").value(), "local");
  EXPECT_EQ(map_reference_id(conn(), "meeting_tag", "meetingId", "remote").value(), "remote");
}

TEST_F(SyncRowsTest, TagNamesMergeWithoutRegardToCase) {
  run("INSERT INTO tag (id, name, hue, createdAt) VALUES ('local', 'Work', 10, 1)");
  struct Case {
    std::string id;
    std::string name;
    bool exists_here;
    std::string prior_alias; // remote|local, or ""
    TagMerge merge;
    std::string aliases;
  };
  const std::vector<Case> cases = {
      {"remote", "Home", false, "", TagMerge::NoClash, ""},
      {"local", "WORK", true, "", TagMerge::NoClash, ""}, // its own name
      {"other", "work", true, "", TagMerge::NameTaken, ""},
      {"remote", "wOrK", false, "", TagMerge::Aliased, "tag|remote|local"},
      {"remote", "Work", false, "remote|old", TagMerge::Aliased, "tag|remote|local"},
      // The local tag already maps to the incoming id: nothing is written.
      {"remote", "Work", false, "local|remote", TagMerge::Aliased, "tag|local|remote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.name);
    run("DELETE FROM sync_alias");
    if (!c.prior_alias.empty()) {
      const auto bar = c.prior_alias.find('|');
      run("INSERT INTO sync_alias VALUES ('tag', '" + c.prior_alias.substr(0, bar) + "', '" +
          c.prior_alias.substr(bar + 1) + "')");
    }
    EXPECT_EQ(merge_tag_by_name(conn(), c.id, c.name, c.exists_here).value(), c.merge);
    EXPECT_EQ(rows_text(conn(), "SELECT * FROM sync_alias"), c.aliases);
  }
}

TEST(KeyWhere, NamesTheKeyColumnsWithoutValidating) {
  struct Case {
    std::string_view table;
    std::string_view pk;
    std::string clause;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"segment", "s|1", "id = ?1", {"s|1"}},
      {"meeting_tag", "m1|t1|x", "meetingId = ?1 AND tagId = ?2", {"m1", "t1|x"}},
      {"meeting_tag", "m1", "meetingId = ?1 AND tagId = ?2", {"m1", ""}},
      {"action_point_meeting", "a|m", "actionPointId = ?1 AND meetingId = ?2", {"a", "m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pk);
    auto [clause, values] = key_where(table(c.table), c.pk);
    EXPECT_EQ(clause, c.clause);
    EXPECT_EQ(values, c.values);
  }
}

TEST_F(SyncRowsTest, RowStatementsBindEveryStorageClass) {
  run("CREATE TABLE probe (a, b, c, d, e, f)");
  const std::vector<RowValue> values = {nullptr,
                                        std::int64_t{-7},
                                        2.5,
                                        std::string("it's"),
                                        std::vector<std::uint8_t>{0xab},
                                        std::vector<std::uint8_t>{}};
  ASSERT_TRUE(run_row_statement(conn(), "probe",
                                "INSERT INTO probe VALUES (?1, ?2, ?3, ?4, ?5, ?6)", values));
  EXPECT_EQ(rows_text(conn(), "SELECT typeof(a), b, c, d, hex(e), typeof(f), length(f) FROM probe"),
            "null|-7|2.5|it's|AB|blob|0");

  auto short_list = run_row_statement(conn(), "probe", "INSERT INTO probe (a) VALUES (?1)", {});
  ASSERT_FALSE(short_list);
  EXPECT_EQ(short_list.error(),
            "sync: write probe failed: the statement takes 1 parameters, 0 given");
  auto bad = run_row_statement(conn(), "probe", "INSERT INTO nowhere VALUES (?1)", {nullptr});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "sync: write probe failed: no such table: nowhere");
}

class ColumnToJson : public SyncRowsTest {
protected:
  // The value as one column of a SELECT, read back for the change set.
  SyncStep<json> read_back(const RowValue& value, std::string_view tbl, std::string_view column) {
    auto stmt = conn().prepare("SELECT ?1");
    EXPECT_TRUE(stmt);
    std::visit([&](const auto& v) { EXPECT_TRUE(stmt->bind(1, v)); }, value);
    EXPECT_TRUE(stmt->step().value_or(false));
    return column_to_json(table(tbl), *stmt, 0, column);
  }
};

TEST_F(ColumnToJson, FollowsTheStorageClassOfEachValue) {
  const auto finite = embedding_bytes(256, 0.25f);
  const auto with_nan = embedding_bytes(256, 0.25f, 100, std::numeric_limits<float>::quiet_NaN());
  const auto with_inf = embedding_bytes(256, 0.25f, 0, -std::numeric_limits<float>::infinity());

  struct Case {
    std::string name;
    RowValue value;
    std::string_view column;
    json expected;
  };
  const std::vector<Case> cases = {
      {"null", nullptr, "text", nullptr},
      {"integer", std::int64_t{-42}, "startTime", -42},
      {"real", 1.5, "startTime", 1.5},
      {"infinite real", std::numeric_limits<double>::infinity(), "startTime", nullptr},
      {"text", std::string("héllo"), "text", "héllo"},
      {"bad utf-8", std::string("a\xffz"), "text", "a\xef\xbf\xbdz"},
      {"embedding", finite, "embedding", base64_encode(finite)},
      {"embedding with NaN", with_nan, "embedding", nullptr},
      {"embedding with infinity", with_inf, "embedding", nullptr},
      {"short embedding", embedding_bytes(255, 0.25f), "embedding", nullptr},
      {"empty embedding", std::vector<std::uint8_t>{}, "embedding", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = read_back(c.value, "segment", c.column);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, c.expected);
    EXPECT_EQ(value->type(), c.expected.type());
  }
}

TEST_F(ColumnToJson, RefusesBlobsOutsideBlobColumnsAndMissingColumns) {
  auto blob = read_back(std::vector<std::uint8_t>{1, 2}, "segment", "text");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), "sync: segment.text holds a blob");

  auto stmt = conn().prepare("SELECT 1");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  auto beyond = column_to_json(table("tag"), *stmt, 1, "name");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "sync: read tag failed: column index 1 out of range");
}

// Whatever `stored_json` tells without the database is what a column of
// that declared type gives back once the value is written, down to the
// compact text its digest is taken of; it leaves to SQLite what only SQLite
// can tell, and tells the common forms of received lines.
TEST_F(ColumnToJson, StoredJsonIsWhatAColumnGivesBack) {
  run("CREATE TABLE kinds (t TEXT, i INTEGER, r REAL, n NUMERIC, b BLOB, none)");
  const std::pair<std::string_view, std::string_view> columns[] = {{"t", "TEXT"}, {"i", "INTEGER"},
                                                                   {"r", "REAL"}, {"n", "NUMERIC"},
                                                                   {"b", "BLOB"}, {"none", ""}};
  const auto finite = embedding_bytes(256, 0.25f);
  const std::vector<std::pair<std::string, RowValue>> values = {
      {"null", nullptr},
      {"zero", std::int64_t{0}},
      {"negative", std::int64_t{-5}},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"fraction", 1.5},
      {"whole real", 2.0},
      {"huge real", 1e300},
      {"text", std::string("abc")},
      {"numeric text", std::string("12")},
      {"spaced numeric text", std::string(" 3.5 ")},
      {"bad utf-8", std::string("a\xffz")},
      {"embedding", finite},
      {"short blob", std::vector<std::uint8_t>{1, 2, 3}},
      {"empty blob", std::vector<std::uint8_t>{}},
  };
  int told = 0;
  for (const auto& [column, declared] : columns) {
    for (const auto& [name, value] : values) {
      SCOPED_TRACE(std::string(column) + " " + name);
      const std::string_view synced = std::holds_alternative<std::vector<std::uint8_t>>(value)
                                          ? std::string_view("embedding")
                                          : std::string_view("text");
      run("DELETE FROM kinds");
      ASSERT_TRUE(run_row_statement(
          conn(), "kinds", fmt::format("INSERT INTO kinds ({}) VALUES (?1)", column), {value}));
      auto stmt = conn().prepare(fmt::format("SELECT {} FROM kinds", column));
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->step().value_or(false));
      auto read = column_to_json(table("segment"), *stmt, 0, synced);
      ASSERT_TRUE(read) << read.error();
      const auto told_here =
          stored_json(table("segment"), synced, column_affinity(declared), value);
      if (!told_here) continue;
      ++told;
      EXPECT_EQ(vorma::sync::compact_json(*told_here), vorma::sync::compact_json(*read));
    }
  }
  EXPECT_GT(told, 40);

  // Received lines: whole seconds into a REAL column, texts into TEXT, an embedding into BLOB.
  EXPECT_EQ(stored_json(table("segment"), "startTime", ColumnAffinity::Real, std::int64_t{5}),
            json(5.0));
  EXPECT_EQ(stored_json(table("segment"), "text", ColumnAffinity::Text, std::string("hi")),
            json("hi"));
  EXPECT_EQ(stored_json(table("segment"), "embedding", ColumnAffinity::Blob, finite),
            json(base64_encode(finite)));
  EXPECT_FALSE(stored_json(table("segment"), "text", ColumnAffinity::Real, std::string("12")));
  EXPECT_FALSE(stored_json(table("segment"), "important", ColumnAffinity::Integer, 2.0));
}

TEST(ColumnAffinity, FollowsTheDeclaredTypeAsSqliteDoes) {
  const std::pair<std::string_view, ColumnAffinity> cases[] = {
      {"INTEGER", ColumnAffinity::Integer}, {"bigint", ColumnAffinity::Integer},
      {"TEXT", ColumnAffinity::Text},       {"VARCHAR(20)", ColumnAffinity::Text},
      {"CLOB", ColumnAffinity::Text},       {"BLOB", ColumnAffinity::Blob},
      {"", ColumnAffinity::Blob},           {"REAL", ColumnAffinity::Real},
      {"DOUBLE", ColumnAffinity::Real},     {"FLOAT", ColumnAffinity::Real},
      {"NUMERIC", ColumnAffinity::Numeric}, {"DECIMAL(10,5)", ColumnAffinity::Numeric},
      {"BOOLEAN", ColumnAffinity::Numeric}, {"CHARINT", ColumnAffinity::Integer},
  };
  for (const auto& [declared, affinity] : cases)
    EXPECT_EQ(column_affinity(declared), affinity) << declared;
}

TEST(JsonToSql, TurnsReceivedValuesIntoStoredOnes) {
  const auto embedding = embedding_bytes(256, -3.0f);
  struct Case {
    std::string name;
    std::string_view column;
    json value;
    RowValue expected;
  };
  const std::vector<Case> cases = {
      {"true", "important", true, std::int64_t{1}},
      {"false", "important", false, std::int64_t{0}},
      {"largest signed", "startTime", json::parse("9223372036854775807"),
       std::numeric_limits<std::int64_t>::max()},
      {"larger unsigned", "startTime", json::parse("18446744073709551615"), 1.8446744073709552e19},
      {"negative", "startTime", -5, std::int64_t{-5}},
      {"float", "startTime", 2.5, 2.5},
      {"text", "text", "hi", std::string("hi")},
      {"base64 text elsewhere", "text", "AAAA", std::string("AAAA")},
      {"embedding", "embedding", base64_encode(embedding), embedding},
      {"bad base64", "embedding", "not base64!", nullptr},
      {"unpadded base64", "embedding", "AA", nullptr},
      {"null", "text", nullptr, nullptr},
      {"array", "text", json::array({1}), nullptr},
      {"object", "wordTimings", json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_to_sql(table("segment"), c.column, c.value), c.expected);
  }
}

TEST_F(SyncRowsTest, IncomingFieldsAreCheckedMappedAndCapped) {
  run("INSERT INTO sync_alias VALUES ('tag', 'remote', 'local')");
  const std::uint64_t now = 1'000'000;
  const auto ahead = clock_at(now + 3'600'000, 7);
  vorma::sync::RowChange row{
      .tbl = "meeting_tag",
      .pk = "m1|remote",
      .fields = {{"tagId", {"remote", format_hlc(clock_at(5))}},
                 {"addedAt", {12.5, format_hlc(ahead)}},
                 {"meetingId", {"m1", format_hlc(clock_at(6))}}},
      .present = std::nullopt,
  };
  auto fields = incoming_fields(conn(), table("meeting_tag"), row.fields, now);
  ASSERT_TRUE(fields) << fields.error();
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].column, "addedAt");
  EXPECT_EQ((*fields)[0].clock, clock_at(now + 600'000, 7));
  EXPECT_EQ((*fields)[1].column, "meetingId");
  EXPECT_EQ((*fields)[1].value, "m1");
  EXPECT_EQ((*fields)[2].column, "tagId");
  EXPECT_EQ((*fields)[2].value, "local");
  EXPECT_EQ((*fields)[2].clock, clock_at(5));

  auto unsynced = row;
  unsynced.fields["speakerId"] = {"x", format_hlc(clock_at(1))};
  EXPECT_EQ(incoming_fields(conn(), table("meeting_tag"), unsynced.fields, now).error(),
            "sync: meeting_tag.speakerId is not synced");
  auto bad_clock = row;
  bad_clock.fields["addedAt"].hlc = "0000000000001-000000-" + std::string(32, 'A');
  EXPECT_EQ(incoming_fields(conn(), table("meeting_tag"), bad_clock.fields, now).error(),
            "sync: refused a bad clock");
}

// Received values and clocks are a peer's input: seeded mutations of a valid
// row end in a stored value or one of the refusals, never a crash.
TEST_F(SyncRowsTest, MutatedIncomingRowsGiveValuesOrRefusals) {
  std::mt19937 random(20261230);
  const std::string clock = format_hlc(clock_at(1'700'000'000'000, 3, 0x5a));
  const std::string embedding = base64_encode(embedding_bytes(256, 1.0f));
  const std::vector<std::string> columns = {"text", "embedding", "startTime", "speakerId", "id"};
  for (int round = 0; round < 2000; ++round) {
    std::string hlc = clock;
    std::string value = round % 2 ? embedding : "some text";
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      std::string& target = random() % 2 ? hlc : value;
      const auto at = target.empty() ? 0 : random() % target.size();
      switch (random() % 3) {
      case 0:
        if (!target.empty()) target[at] = static_cast<char>(random());
        break;
      case 1: target.insert(at, 1, static_cast<char>(random())); break;
      default:
        if (!target.empty()) target.erase(at, 1);
        break;
      }
    }
    const std::string column = columns[random() % columns.size()];
    json v = value;
    if (random() % 4 == 0) v = json::parse(value, nullptr, false); // whatever it parses as
    vorma::sync::RowChange row{
        .tbl = "segment", .pk = "s1", .fields = {{column, {v, hlc}}}, .present = std::nullopt};
    auto fields = incoming_fields(conn(), table("segment"), row.fields, 1'700'000'000'000);
    if (!fields) {
      EXPECT_TRUE(fields.error() == "sync: refused a bad clock" ||
                  fields.error() == "sync: segment.speakerId is not synced")
          << fields.error();
      continue;
    }
    ASSERT_EQ(fields->size(), 1u);
    const RowValue stored = json_to_sql(table("segment"), column, (*fields)[0].value);
    if (column == "embedding" && v.is_string()) {
      EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(stored) ||
                  std::holds_alternative<std::nullptr_t>(stored));
    }
  }
}

TEST(ClockBeats, OnlyAStrictlyNewerClockBeatsAStoredOne) {
  const auto clock = clock_at(100, 5, 2);
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    bool beats;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true},
      {"unreadable", "garbage", true},
      {"equal", format_hlc(clock), false},
      {"older wall", format_hlc(clock_at(99, 999999, 9)), true},
      {"newer wall", format_hlc(clock_at(101, 0, 0)), false},
      {"older counter", format_hlc(clock_at(100, 4, 9)), true},
      {"newer counter", format_hlc(clock_at(100, 6, 0)), false},
      {"smaller node", format_hlc(clock_at(100, 5, 1)), true},
      {"greater node", format_hlc(clock_at(100, 5, 0xff)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clock_beats(clock, c.stored), c.beats);
  }
}

} // namespace
} // namespace vorma::app::sync
