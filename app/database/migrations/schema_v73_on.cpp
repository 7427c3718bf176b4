// Migrations from v73 on. Their scripts are composed from the character
// index's SQL, whose text lives with its query-side twin in line_characters.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/database/line_characters.h"
#include "app/database/migrations/migration_list.h"

namespace vorma::app::database::migration_scripts {
namespace {

// Lines that hold characters of the scripts written without spaces are also
// indexed per character, so that a word inside a run of them is found. The
// index keeps its own copy of the spaced text: a line's row leaves it by
// rowid alone, without the text that went in. The triggers are plain SQL,
// so every connection that writes lines keeps the index. New lines follow
// the same deferral as the other two indexes; the pool merges this index in
// steps like them.
std::string line_character_index_script() {
  const std::string spaced_new = spaced_characters_sql("NEW.text");
  const std::string holds_new = holds_unspaced_characters_sql("NEW.text");
  const std::string holds_old = holds_unspaced_characters_sql("OLD.text");
  return fmt::format(
      R"sql(
CREATE VIRTUAL TABLE {index} USING fts5(text, tokenize = "unicode61 categories 'L* N* Co M*'");
INSERT INTO {index} (rowid, text) SELECT rowid, {spaced_row} FROM segment
  WHERE {holds_row} ORDER BY rowid;
INSERT INTO {index} ({index}, rank) VALUES ('automerge', 0);
CREATE TRIGGER {index}_ai AFTER INSERT ON segment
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
      fmt::arg("index", kLineCharacterIndex),
      fmt::arg("spaced_row", spaced_characters_sql("segment.text")),
      fmt::arg("holds_row", holds_unspaced_characters_sql("segment.text")),
      fmt::arg("spaced_new", spaced_new), fmt::arg("holds_new", holds_new),
      fmt::arg("holds_old", holds_old));
}

} // namespace

std::span<const Migration> v73_on() {
  static const std::string line_characters = line_character_index_script();
  static const std::vector<Migration> all = {
      {"v73-line-character-index", line_characters},
  };
  return all;
}

} // namespace vorma::app::database::migration_scripts
