#include "app/database/line_characters.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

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

// A connection that has none of the program's code (only SQLite, as Python's
// sqlite3 or the sqlite3 shell) writes, edits and deletes lines, and the
// character index follows every write.
TEST(LineCharacters, AConnectionWithoutTheProgramKeepsTheIndex) {
  vorma::testing::TempFolder dir{"vorma-db"};
  {
    auto opened = open_library_database(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "vorma.sqlite").c_str(), &db), SQLITE_OK);
  auto run = [&](const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error ? error : "error");
    sqlite3_free(error);
    return text;
  };
  auto hits = [&](const char* phrase) {
    const std::string sql =
        fmt::format("SELECT group_concat(s.id, ',') FROM segment_char_fts f JOIN segment s ON "
                    "s.rowid = f.rowid WHERE segment_char_fts MATCH '{}'",
                    phrase);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  };
  ASSERT_EQ(run("INSERT INTO meeting (id, startedAt) VALUES ('m', 1);"
                "INSERT INTO segment (id, meetingId, text, startTime, endTime, source, createdAt) "
                "VALUES ('a', 'm', '我们下周五发布测试版。', 0, 1, 'microphone', 1),"
                "('b', 'm', 'plain words', 1, 2, 'microphone', 1)"),
            "");
  EXPECT_EQ(hits("\"试 版\""), "a");
  ASSERT_EQ(run("UPDATE segment SET text = '新版本' WHERE id = 'a'"), "");
  EXPECT_EQ(hits("\"试 版\""), "");
  EXPECT_EQ(hits("\"版 本\""), "a");
  ASSERT_EQ(run("UPDATE segment SET text = '测试 again' WHERE id = 'b'"), "");
  EXPECT_EQ(hits("\"测\""), "b");
  ASSERT_EQ(run("DELETE FROM segment"), "");
  EXPECT_EQ(hits("\"测\" OR \"版\""), "");
  EXPECT_EQ(run("INSERT INTO segment_char_fts (segment_char_fts, rank) "
                "VALUES ('integrity-check', 1)"),
            "");
  sqlite3_close(db);
}

} // namespace
} // namespace vorma::app::database
