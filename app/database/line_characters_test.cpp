#include "app/database/line_characters.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/utf8.h"

namespace vorma::app::database {
namespace {

// The break mark between a run of those scripts and any other character.
const std::string B = "\uE000";

struct SpacedCase {
  std::string text;
  std::string spaced;
};

std::vector<SpacedCase> spaced_cases() {
  return {
      {"plain words, nothing else", "plain words, nothing else"},
      {"", ""},
      {"测试版", " 测  试  版 "},
      {"我们下周五发布测试版。", " 我  们  下  周  五  发  布  测  试  版  " + B + " 。"},
      {"测试，版本", " 测  试  " + B + " ， " + B + " 版  本 "},
      {"测试 版本", " 测  试  " + B + "   " + B + " 版  本 "},
      {"用户iPhone", " 用  户  " + B + " iPhone"},
      {"iPhone用户", "iPhone " + B + " 用  户 "},
      {"第3季度", " 第  " + B + " 3 " + B + " 季  度 "},
      // Hiragana and Katakana join Han without a break; the long-vowel mark is Katakana.
      {"明日の会議でミーティング", " 明  日  の  会  議  で  ミ  ー  テ  ィ  ン  グ "},
      // Thai vowel and tone marks are characters of their own.
      {"สวัสดี", " ส  ว  ั  ส  ด  ี "},
      {"ລາວ", " ລ  າ  ວ "},           // Lao
      {"ខ្មែរ", " ខ  ្  ម  ែ  រ "},     // Khmer
      {"မြန်မာ", " မ  ြ  န  ်  မ  ာ "}, // Myanmar
      {"𠀋𠀌", " 𠀋  𠀌 "},           // an extension B ideograph, four bytes
      {"ﾃｽﾄ", " ﾃ  ｽ  ﾄ "},           // half-width Katakana
      {"한국어 café", "한국어 café"}, // Hangul and accents are written with spaces
  };
}

// The query side's splitting gives the text the index's SQL gives, and a
// line written through the writer is indexed as exactly that text, or not
// at all when it holds none of those characters.
TEST(LineCharacters, TheQuerySplitIsTheIndexSplit) {
  vorma::testing::TempFolder dir{"vorma-db"};
  auto opened = open_library_database(dir.path());
  ASSERT_TRUE(opened) << opened.error().message;
  auto writer = (*opened)->lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();
  ASSERT_TRUE(conn.execute("INSERT INTO meeting (id, startedAt) VALUES ('m', 1)"));
  auto split = conn.prepare(fmt::format("SELECT {}, {}", spaced_characters_sql("?1"),
                                        holds_unspaced_characters_sql("?1")));
  ASSERT_TRUE(split) << split.error().message;
  int n = 0;
  for (const auto& c : spaced_cases()) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spaced_characters(c.text), c.spaced);
    const bool holds = c.spaced != c.text;
    EXPECT_EQ(holds_unspaced_characters(c.text), holds);

    split->reset();
    ASSERT_TRUE(split->bind_all(c.text));
    ASSERT_TRUE(split->step().value_or(false));
    EXPECT_EQ(split->column_int64(1) != 0, holds);
    if (holds) {
      EXPECT_EQ(split->column_text(0), c.spaced);
    }

    const std::string id = fmt::format("line-{}", n++);
    ASSERT_TRUE(run_statement(conn,
                              "INSERT INTO segment (id, meetingId, text, startTime, endTime, "
                              "source, createdAt) VALUES (?1, 'm', ?2, 0, 1, 'microphone', 1)",
                              id, c.text));
    auto indexed = query_value<std::string>(
        conn,
        "SELECT text FROM segment_char_fts WHERE rowid = (SELECT rowid FROM segment WHERE id = ?1)",
        id);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->value_or("(not indexed)"), holds ? c.spaced : "(not indexed)");
  }
}

// Every block's first and last code point is one of those scripts, the code
// points just outside are not, and the index's SQL draws the same lines.
TEST(LineCharacters, BlockEdgesAgreeBetweenTheProgramAndTheSql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string sql = "SELECT " + holds_unspaced_characters_sql("?1");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  struct Edge {
    char32_t code_point;
    bool unspaced;
  };
  const Edge edges[] = {
      {0x0DFF, false},  {0x0E00, true},  {0x0EFF, true},   {0x0F00, false},  {0x0FFF, false},
      {0x1000, true},   {0x109F, true},  {0x10A0, false},  {0x177F, false},  {0x1780, true},
      {0x17FF, true},   {0x19DF, false}, {0x19E0, true},   {0x19FF, true},   {0x2E7F, false},
      {0x2E80, true},   {0x2FDF, true},  {0x3004, false},  {0x3005, true},   {0x3007, true},
      {0x3008, false},  {0x3002, false}, {0x3021, true},   {0x3029, true},   {0x3038, true},
      {0x303B, true},   {0x303F, false}, {0x3040, true},   {0x30FF, true},   {0x3100, false},
      {0x31F0, true},   {0x31FF, true},  {0x3400, true},   {0x4DBF, true},   {0x4DC0, false},
      {0x4E00, true},   {0x9FFF, true},  {0xA000, false},  {0xA9E0, true},   {0xAA7F, true},
      {0xAC00, false},  {0xF900, true},  {0xFAFF, true},   {0xFF65, false},  {0xFF66, true},
      {0xFF9F, true},   {0xFFA0, false}, {0x1AFFF, false}, {0x1B000, true},  {0x1B16F, true},
      {0x1F600, false}, {0x20000, true}, {0x323AF, true},  {0x323B0, false}, {0xE000, false},
  };
  for (const Edge& edge : edges) {
    SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<std::uint32_t>(edge.code_point)));
    EXPECT_EQ(written_without_spaces(edge.code_point), edge.unspaced);
    std::string text = "x";
    const auto c = edge.code_point;
    if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
    EXPECT_EQ(holds_unspaced_characters(text), edge.unspaced);
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0) != 0, edge.unspaced);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A character of each kind the split tells apart, of every UTF-8 length.
const char* const kDrawn[] = {"a",  " ",      "7",  "é", "。", "测",
                              "版", "の",     "ー", "ส", "ั",   "\xF0\xA0\x80\x8B",
                              "😀",  "\uE000", "한"};

// Runs of one character each, of random lengths, so that runs of plain
// text fill whole pieces of the split and end anywhere inside one.
std::string drawn_text(std::mt19937& rng, std::size_t characters) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kDrawn) - 1);
  std::uniform_int_distribution<std::size_t> run(1, 150);
  std::string text;
  for (std::size_t n = 0; n < characters;) {
    const char* character = kDrawn[pick(rng)];
    const std::size_t length = std::min(run(rng) % 3 == 0 ? run(rng) : 1, characters - n);
    for (std::size_t i = 0; i < length; ++i)
      text += character;
    n += length;
  }
  return text;
}

// The index's SQL cuts a line into pieces before its characters: around
// every piece's edge (64, 2,048 and 65,536 characters, and their multiples)
// it still gives the program's text byte for byte.
TEST(LineCharacters, LongLinesSplitAcrossEveryPieceEdgeAsTheProgramSplitsThem) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string sql = "SELECT " + spaced_characters_sql("?1");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::mt19937 rng(116);
  std::vector<std::string> texts;
  for (const std::size_t length : {1, 63, 64, 65, 127, 128, 129, 2047, 2048, 2049, 4097, 5000})
    for (int draw = 0; draw < 4; ++draw)
      texts.push_back(drawn_text(rng, length));
  for (const std::size_t length : {65535, 65536, 65537, 131073})
    texts.push_back(drawn_text(rng, length));
  // One character of those scripts in plain text (also at the line's end),
  // and one plain character in text of those scripts, just before, at and
  // just after a piece's edge.
  for (const std::size_t at : {63, 64, 65, 2047, 2048, 2049, 65535, 65536, 65537}) {
    std::string plain(70'000, 'x');
    texts.push_back(plain.substr(0, at) + "测" + plain.substr(at));
    texts.push_back(std::string(at, 'x') + std::string("测") + "x");
    std::string han;
    for (std::size_t i = 0; i < 70'000; ++i)
      han += i == at ? "x" : "测";
    texts.push_back(han);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(fmt::format("{} bytes, starting {}", text.size(), text.substr(0, 24)));
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sqlite3_errmsg(db);
    const auto* spaced = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    ASSERT_NE(spaced, nullptr);
    const std::string expected = spaced_characters(text);
    const std::string got(spaced, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    if (got != expected) {
      const auto at =
          static_cast<std::size_t>(std::ranges::mismatch(got, expected).in1 - got.begin());
      ADD_FAILURE() << "differs at byte " << at << ": \"" << got.substr(at, 40) << "\" against \""
                    << expected.substr(at, 40) << "\"";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A library written through a connection that has none of the program's
// code (only SQLite, as Python's sqlite3 or the sqlite3 shell).
class PlainConnection : public ::testing::Test {
protected:
  void SetUp() override {
    {
      auto opened = open_library_database(dir_.path());
      ASSERT_TRUE(opened) << opened.error().message;
    }
    ASSERT_EQ(sqlite3_open((dir_.path() / "vorma.sqlite").c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(run("INSERT INTO meeting (id, startedAt) VALUES ('m', 1)"), "");
  }
  void TearDown() override { sqlite3_close(db_); }

  // "" on success, else the database's error text.
  std::string run(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error ? error : "error");
    sqlite3_free(error);
    return text;
  }

  // The first column of the first row of `sql` with ?1 bound to `text`
  // ("" for no row or NULL).
  std::string value(const std::string& sql, std::string_view text = {}) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
  }

  // The ids of the lines the character index finds for `phrase`.
  std::string hits(std::string_view phrase) {
    return value("SELECT group_concat(s.id, ',') FROM segment_char_fts f JOIN segment s ON "
                 "s.rowid = f.rowid WHERE segment_char_fts MATCH ?1",
                 phrase);
  }

  // Adds the line `id` holding `text`.
  std::string add_line(std::string_view id, std::string_view text) {
    return run(fmt::format("INSERT INTO segment (id, meetingId, text, startTime, endTime, source, "
                           "createdAt) VALUES ('{}', 'm', '{}', 0, 1, 'microphone', 1)",
                           id, text));
  }

  vorma::testing::TempFolder dir_{"vorma-db"};
  sqlite3* db_ = nullptr;
};

// Such a connection writes, edits and deletes lines, and the character
// index follows every write.
TEST_F(PlainConnection, KeepsTheIndexThroughEveryWrite) {
  ASSERT_EQ(add_line("a", "我们下周五发布测试版。"), "");
  ASSERT_EQ(add_line("b", "plain words"), "");
  ASSERT_EQ(add_line("c", "明日の会議"), "");
  ASSERT_EQ(add_line("d", "สวัสดีครับ"), "");
  EXPECT_EQ(hits("\"试 版\""), "a");
  const struct {
    const char* id;
    const char* text;
    const char* gone;  // a phrase of the old text, now in no line
    const char* found; // a phrase of the new text, in this line alone
  } edits[] = {
      {"a", "新版本", "\"试 版\"", "\"版 本\""},         // such text to such text
      {"b", "测试 again", nullptr, "\"测 试\""},         // plain text to such text
      {"a", "a new version", "\"版 本\"", nullptr},      // such text to plain text
      {"c", "tomorrow's meeting", "\"会 議\"", nullptr}, // Japanese to plain text
      {"d", "hello", "\"ค ร ั บ\"", nullptr},             // Thai to plain text
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.text);
    ASSERT_EQ(
        value("UPDATE segment SET text = ?1 WHERE id = '" + std::string(edit.id) + "' RETURNING id",
              edit.text),
        edit.id);
    if (edit.gone) {
      EXPECT_EQ(hits(edit.gone), "");
    }
    if (edit.found) {
      EXPECT_EQ(hits(edit.found), edit.id);
    }
  }
  // Only the line that still holds such text is left in the index.
  EXPECT_EQ(value("SELECT group_concat(s.id) FROM segment_char_fts f JOIN segment s ON "
                  "s.rowid = f.rowid"),
            "b");
  ASSERT_EQ(run("DELETE FROM segment"), "");
  EXPECT_EQ(value("SELECT count(*) FROM segment_char_fts"), "0");
  EXPECT_EQ(run("INSERT INTO segment_char_fts (segment_char_fts, rank) "
                "VALUES ('integrity-check', 1)"),
            "");
}

// A line of 100,000 Chinese characters from such a connection is indexed
// whole, in time in proportion to its length. Split character by character
// with substr(), which walks from the line's start, its insert took 53 s on
// a busy machine; split in pieces it took 0.4 s there (0.15 s of processor
// time), so the bound is 25 times that and still far below the square.
TEST_F(PlainConnection, IndexesALongChineseLineWholeInLinearTime) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> ideograph(0x4E00, 0x4E00 + 2999);
  std::string text;
  for (int i = 0; i < 100'000; ++i)
    append_utf8(text, static_cast<char32_t>(ideograph(rng)));
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_,
                               "INSERT INTO segment (id, meetingId, text, startTime, endTime, "
                               "source, createdAt) VALUES ('long', 'm', ?1, 0, 1, 'microphone', 1)",
                               -1, &insert, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  const auto start = std::chrono::steady_clock::now();
  const int rc = sqlite3_step(insert);
  const auto took = std::chrono::steady_clock::now() - start;
  sqlite3_finalize(insert);
  ASSERT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db_);
  EXPECT_LT(took, std::chrono::seconds(10));

  EXPECT_EQ(value("SELECT text FROM segment_char_fts WHERE rowid = (SELECT rowid FROM segment "
                  "WHERE id = 'long')"),
            spaced_characters(text));
  // A phrase across the edge of the first pieces, and the line's last word.
  const std::string spaced = spaced_characters(text);
  for (const std::size_t character : {65'534u, 99'997u}) {
    // Every character is three bytes, and three more with its spaces.
    const std::string phrase = "\"" + spaced.substr(character * 5, 3 * 5) + "\"";
    EXPECT_EQ(hits(phrase), "long") << phrase;
  }
}

} // namespace
} // namespace vorma::app::database
