// Migrations from v73 on. Their scripts are composed from the character
// index's SQL, whose text lives with its query-side twin in line_characters.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/database/line_characters.h"
#include "app/database/migrations/migration_list.h"

namespace vorma::app::database::migration_scripts {
namespace {

// The split of a line as v73 wrote it: two substr() calls per character,
// each walking from the start of the line. Kept so that v73's script stays
// as libraries ran it; v74 replaces the triggers that used it.
std::string v73_spaced_characters_sql(std::string_view text) {
  return fmt::format(
      "(SELECT group_concat(CASE WHEN ch GLOB '{0}' THEN (CASE WHEN before_ch != '' AND "
      "before_ch NOT GLOB '{0}' THEN ' {1} ' ELSE ' ' END) || ch || ' ' WHEN before_ch GLOB "
      "'{0}' THEN ' {1} ' || ch ELSE ch END, '') FROM (SELECT substr({2}, j.key + 1, 1) AS ch, "
      "substr({2}, j.key, 1) AS before_ch FROM json_each('[' || "
      "replace(hex(zeroblob(length({2}))), '00', '0,') || '0]') AS j) WHERE ch != '')",
      unspaced_characters_glob(), kLineCharacterBreak, text);
}

// The three triggers that keep the character index, with `spaced_new` the
// split of NEW.text.
std::string line_character_triggers(std::string_view spaced_new) {
  return fmt::format(
      R"sql(CREATE TRIGGER {index}_ai AFTER INSERT ON segment
WHEN {holds_new} AND NOT EXISTS (SELECT 1 FROM segment_search_deferral) BEGIN
  INSERT INTO {index} (rowid, text) VALUES (NEW.rowid, {spaced_new});
END;
CREATE TRIGGER {index}_ad AFTER DELETE ON segment WHEN {holds_old} BEGIN
  DELETE FROM {index} WHERE rowid = OLD.rowid;
END;
CREATE TRIGGER {index}_au AFTER UPDATE OF text ON segment
WHEN {holds_old} OR {holds_new} BEGIN
  DELETE FROM {index} WHERE rowid = OLD.rowid;
  INSERT INTO {index} (rowid, text) SELECT NEW.rowid, {spaced_new} WHERE {holds_new};
END;
)sql",
      fmt::arg("index", kLineCharacterIndex), fmt::arg("spaced_new", spaced_new),
      fmt::arg("holds_new", holds_unspaced_characters_sql("NEW.text")),
      fmt::arg("holds_old", holds_unspaced_characters_sql("OLD.text")));
}

// Lines that hold characters of the scripts written without spaces are also
// indexed per character, so that a word inside a run of them is found. The
// index keeps its own copy of the spaced text: a line's row leaves it by
// rowid alone, without the text that went in. The triggers are plain SQL,
// so every connection that writes lines keeps the index. New lines follow
// the same deferral as the other two indexes; the pool merges this index in
// steps like them.
std::string line_character_index_script() {
  return fmt::format(
      R"sql(
CREATE VIRTUAL TABLE {index} USING fts5(text, tokenize = "unicode61 categories 'L* N* Co M*'");
INSERT INTO {index} (rowid, text) SELECT rowid, {spaced_row} FROM segment
  WHERE {holds_row} ORDER BY rowid;
INSERT INTO {index} ({index}, rank) VALUES ('automerge', 0);
{triggers})sql",
      fmt::arg("index", kLineCharacterIndex),
      fmt::arg("spaced_row", v73_spaced_characters_sql("segment.text")),
      fmt::arg("holds_row", holds_unspaced_characters_sql("segment.text")),
      fmt::arg("triggers", line_character_triggers(v73_spaced_characters_sql("NEW.text"))));
}

// The triggers split a line in time proportional to its length, where v73's
// split cost the square of it (one line of 64,000 Chinese characters held
// the writer 13.5 s). The spaced text is the same byte for byte, so the
// stored index stays as it is.
std::string linear_line_character_split_script() {
  return fmt::format("\nDROP TRIGGER {0}_ai;\nDROP TRIGGER {0}_ad;\nDROP TRIGGER {0}_au;\n{1}",
                     kLineCharacterIndex,
                     line_character_triggers(spaced_characters_sql("NEW.text")));
}

} // namespace

std::span<const Migration> v73_on() {
  static const std::string line_characters = line_character_index_script();
  static const std::string linear_split = linear_line_character_split_script();
  static const std::vector<Migration> all = {
      {"v73-line-character-index", line_characters},
      {"v74-linear-line-character-split", linear_split},
  };
  return all;
}

} // namespace vorma::app::database::migration_scripts
