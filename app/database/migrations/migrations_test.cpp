// The migration runner: what a new, an up-to-date and a partly migrated file
// get, the error sentences of each step, and the rollback of a failing script.
#include "app/database/migrations/migrations.h"

#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/migrations/migration_list.h"
#include "app/database/migrations/sql_compose.h"
#include "app/database/migrations/testing/test_db.h"
#include "app/database/sql_now.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::database {
namespace {

using testing::TestDb;

// Must equal the runner's own log target. With any other text `applied_lines` would come back
// empty, and the test that expects no lines would pass without checking anything.
constexpr std::string_view kTarget = "vorma_app::database::migrations";

// Keeps only the runner's messages, in the order they were logged, so tests can compare the whole
// list even when other code logs during the same run.
std::vector<std::string> applied_lines(const vorma::testing::LogCapture& logs) {
  std::vector<std::string> lines;
  for (const auto& line : logs.lines())
    if (line.target == kTarget) lines.push_back(line.message);
  return lines;
}

// Lowercase only. The third group must start with the version digit 4 and the fourth with one of
// 8, 9, a or b, the variant marks of a version 4 UUID.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Pins names to positions, because the runner applies entries in list order. Position is not
// version minus one throughout: index 57 is v58, but index 58 is v60 and index 60 is v63, so two
// numbers are skipped and v74 is entry 72. A new migration changes the size and the last name
// here, the literal 72 in the tests below, and the list of names that the partly migrated file
// expects.
TEST(MigrationList, HasEveryReleasedNameOnceInOrder) {
  const auto list = migrations();
  // Asserted rather than expected, so the fixed indexes below cannot reach past the end of a
  // shorter list.
  ASSERT_EQ(list.size(), 72u);
  EXPECT_EQ(list.front().name, "v1-initial-schema");
  EXPECT_EQ(list[7].name, "v8-post-v0.9.2-schema");
  EXPECT_EQ(list[57].name, "v58-meeting-post-waiting");
  EXPECT_EQ(list[58].name, "v60-dictation-sync");
  EXPECT_EQ(list[60].name, "v63-calendar-source-retire");
  EXPECT_EQ(list[61].name, "v64-summary-cut-off");
  EXPECT_EQ(list[62].name, "v65-speaker-meeting-stats");
  EXPECT_EQ(list[63].name, "v66-sync-edit-marks");
  EXPECT_EQ(list[64].name, "v67-outbox-envelopes");
  EXPECT_EQ(list[65].name, "v68-conferencing-providers-text");
  EXPECT_EQ(list[66].name, "v69-voice-reference-origins");
  EXPECT_EQ(list[67].name, "v70-sync-change-tracking");
  EXPECT_EQ(list[68].name, "v71-deferred-line-index");
  EXPECT_EQ(list[69].name, "v72-stepped-line-index-merges");
  EXPECT_EQ(list[70].name, "v73-line-character-index");
  EXPECT_EQ(list.back().name, "v74-linear-line-character-split");
  std::set<std::string_view> names;
  for (const auto& migration : list) {
    // A repeated name would break a new file: the runner reads the applied names once, before its
    // loop, so it would run the second entry too, and recording that name again would violate the
    // primary key.
    EXPECT_TRUE(names.insert(migration.name).second) << "duplicate " << migration.name;
    // The runner accepts an empty script: it would execute nothing and still record the name as
    // applied, so the gap would show up only here.
    EXPECT_FALSE(migration.script.empty()) << migration.name;
  }
}

// Scripts are written with `{now}` and `{uuid}` marks that must be replaced before the list is
// handed out, since the runner passes the script text to SQLite as it stands.
TEST(MigrationList, SharedFragmentsAreExpanded) {
  for (const auto& migration : migrations()) {
    EXPECT_EQ(migration.script.find("{now}"), std::string_view::npos) << migration.name;
    EXPECT_EQ(migration.script.find("{uuid}"), std::string_view::npos) << migration.name;
  }
  // Taken by position, so the name is asserted first; a shifted list then stops here instead of
  // counting marks in another script.
  const auto insights = migrations()[43];
  ASSERT_EQ(insights.name, "v44-insights");
  std::size_t uses = 0;
  // Each search restarts one character after the last hit, which counts every occurrence and ends
  // when `find` returns npos.
  for (auto at = insights.script.find(kSqlNowSeconds); at != std::string_view::npos;
       at = insights.script.find(kSqlNowSeconds, at + 1))
    ++uses;
  EXPECT_EQ(uses, 5u); // one mark per trigger, two in the update trigger
}

// Evaluates the identifier expression once per row over 400 generated rows, then checks shape,
// uniqueness and the spread of the variant digit.
TEST(MigrationList, NewIdentifiersAreLowercaseVersion4Uuids) {
  TestDb db;
  const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 400) SELECT " +
                          std::string(migration_sql::kSqlNewUuid) + " FROM n";
  std::set<std::string> ids;
  std::set<char> variants;
  const std::string all = db.rows(sql);
  for (std::size_t start = 0; start < all.size();) {
    // `rows` puts ';' between rows and none after the last, so the final search finds nothing. The
    // min turns that npos into the text's length, and `start` then moves past the end and stops
    // the loop.
    const auto end = std::min(all.find(';', start), all.size());
    const std::string id = all.substr(start, end - start);
    EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
    ids.insert(id);
    // Index 19 is the first character of the fourth group: 8 + 4 + 4 characters and three hyphens
    // come before it.
    if (id.size() > 19) variants.insert(id[19]);
    start = end + 1;
  }
  EXPECT_EQ(ids.size(), 400u);
  // All four variant digits must turn up. If they are equally likely, the chance of missing one in
  // 400 ids is about 4 in 10^50, so a failure means the choice is skewed, not unlucky.
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

// Brackets the SQL clock between two readings of the program's clock. The 10 ms on either side
// leaves room for the two clocks differing in resolution.
TEST(MigrationList, NowFragmentIsTheWallClockInFractionalSeconds) {
  TestDb db;
  const double before = now_seconds();
  const double now = std::stod(db.rows("SELECT " + std::string(kSqlNowSeconds)));
  const double after = now_seconds();
  EXPECT_GE(now, before - 0.01);
  EXPECT_LE(now, after + 0.01);
}

// The expected names and log lines are built from `migrations()` itself, so this test checks that
// each entry ran once and in order; the names themselves are pinned by the list test above.
TEST(RunMigrations, NewFileGetsEveryMigrationOnceAndTheSeededRows) {
  TestDb db;
  vorma::testing::LogCapture logs;
  const double before = now_seconds();
  db.migrate_all();

  std::vector<std::string> expected_lines;
  std::string expected_names;
  for (const auto& migration : migrations()) {
    expected_lines.push_back("Migration applied: " + std::string(migration.name));
    // The separator goes in front of every name but the first, matching how `rows` joins rows.
    expected_names += (expected_names.empty() ? "" : ";") + std::string(migration.name);
  }
  EXPECT_EQ(applied_lines(logs), expected_lines);
  // `_migrations` has a text primary key but still keeps a rowid, which grows with each insert, so
  // this order is the order of recording.
  EXPECT_EQ(db.rows("SELECT name FROM _migrations ORDER BY rowid"), expected_names);
  // Counts only rows stamped during this run, as a real number, with a second of slack on both
  // sides. A row with a bad stamp lowers the count below 72.
  EXPECT_EQ(db.rows("SELECT count(*) FROM _migrations WHERE typeof(appliedAt) = 'real' AND "
                    "appliedAt >= " +
                    std::to_string(before - 1) +
                    " AND appliedAt <= " + std::to_string(now_seconds() + 1)),
            "72");
  // The runner turns foreign keys off for the whole run, so 1 shows that it turned them back on at
  // the end.
  EXPECT_EQ(db.rows("PRAGMA foreign_keys"), "1");

  EXPECT_EQ(db.rows("SELECT label, isUser, notes IS NULL, embedding IS NULL FROM speaker"),
            "You|1|1|1");
  EXPECT_TRUE(std::regex_match(db.rows("SELECT id FROM speaker"), kUuidV4));
  EXPECT_EQ(db.rows("SELECT id, text, createdAt FROM vocabulary_term"), "1|vorma|0.0");
  // Every other data fix finds nothing to change on a new file.
  for (const char* empty : {"meeting", "segment", "voice_reference", "calendar_connection",
                            "meeting_participant", "insight_dirty", "sync_row"})
    EXPECT_EQ(db.rows(std::string("SELECT count(*) FROM ") + empty), "0") << empty;
}

TEST(RunMigrations, UpToDateFileAppliesNothingAndLogsNothing) {
  TestDb db;
  db.migrate_all();
  const std::string speaker = db.rows("SELECT id FROM speaker");
  // Created after the first run, so it can hold only what the second one logs.
  vorma::testing::LogCapture logs;
  db.migrate_all();
  EXPECT_TRUE(applied_lines(logs).empty());
  EXPECT_EQ(db.rows("SELECT count(*) FROM _migrations"), "72");
  // The seeded speaker gets a random id, so an unchanged id shows that the row was neither
  // replaced nor added again.
  EXPECT_EQ(db.rows("SELECT id FROM speaker"), speaker);
  EXPECT_EQ(db.rows("PRAGMA foreign_keys"), "1");
}

// Stops before v67, writes rows in the older shape, then finishes the run. Outbox entry 7 has an
// envelope and entry 8 has none, so exactly one row may appear in the new table, and the old
// columns must end up empty in both.
TEST(RunMigrations, FileMissingOnlyTheLatestNamesAppliesOnlyThoseMigrations) {
  TestDb db;
  db.migrate_before("v67-outbox-envelopes");
  // Checks the starting point: the schema reached before v67 already holds this object.
  EXPECT_EQ(db.rows("SELECT count(*) FROM sqlite_master WHERE name = 'sync_edit_segment_au'"), "1");
  // An envelope recorded in its entry by an older build moves beside it.
  db.exec("INSERT INTO sync_outbox (id, kind, payload, recipients, envelope_path, message_id, "
          "state, created_at) VALUES (7, 1, x'0100', '[]', '/out/ab', 'ab', 'queued', 1), "
          "(8, 1, x'0100', '[]', NULL, NULL, 'queued', 1)");
  vorma::testing::LogCapture logs;
  db.migrate_all();
  EXPECT_EQ(applied_lines(logs),
            (std::vector<std::string>{"Migration applied: v67-outbox-envelopes",
                                      "Migration applied: v68-conferencing-providers-text",
                                      "Migration applied: v69-voice-reference-origins",
                                      "Migration applied: v70-sync-change-tracking",
                                      "Migration applied: v71-deferred-line-index",
                                      "Migration applied: v72-stepped-line-index-merges",
                                      "Migration applied: v73-line-character-index",
                                      "Migration applied: v74-linear-line-character-split"}));
  EXPECT_EQ(db.rows("SELECT entry_id, envelope_path, message_id FROM sync_outbox_envelope"),
            "7|/out/ab|ab");
  EXPECT_EQ(db.rows("SELECT count(*) FROM sync_outbox WHERE envelope_path IS NOT NULL OR "
                    "message_id IS NOT NULL"),
            "0");
  db.exec("DELETE FROM sync_outbox WHERE id = 7");
  EXPECT_EQ(db.rows("SELECT count(*) FROM sync_outbox_envelope"), "0") << "the record goes with "
                                                                          "its entry";
}

TEST(RunMigrations, PresenceIsByNameAndUnknownNamesAreIgnored) {
  TestDb db;
  // The table exists beforehand, so the runner's CREATE TABLE IF NOT EXISTS leaves it and its rows
  // alone. 'b' is recorded although its table was never made.
  db.exec("CREATE TABLE _migrations (name TEXT PRIMARY KEY NOT NULL, appliedAt REAL NOT NULL);"
          "INSERT INTO _migrations VALUES ('b', 1.0), ('from-a-newer-version', 2.0);");
  const Migration list[] = {
      {"a", "CREATE TABLE ta (x);"}, {"b", "CREATE TABLE tb (x);"}, {"c", "CREATE TABLE tc (x);"}};
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run_migration_list(db.get(), list));
  EXPECT_EQ(applied_lines(logs),
            (std::vector<std::string>{"Migration applied: a", "Migration applied: c"}));
  // In LIKE the underscore stands for exactly one character, so only two-letter names starting
  // with t match. `tb` stays missing, which shows that the runner goes by the recorded name and
  // does not look at the schema.
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE name LIKE 't_' ORDER BY name"), "ta;tc");
  EXPECT_EQ(db.rows("SELECT name FROM _migrations ORDER BY name"), "a;b;c;from-a-newer-version");
}

// The broken script fails at its third statement, after two that worked. The rollback must take
// those two back, while 'first' stays because it was committed in a transaction of its own, and
// 'after' is never reached.
TEST(RunMigrations, FailingScriptRollsBackAndStopsTheRun) {
  TestDb db;
  const Migration list[] = {
      {"first", "CREATE TABLE kept (x);"},
      {"broken",
       "CREATE TABLE half (x); INSERT INTO half VALUES (1); INSERT INTO nope VALUES (1);"},
      {"after", "CREATE TABLE never (x);"}};
  vorma::testing::LogCapture logs;
  auto done = run_migration_list(db.get(), list);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Migration broken failed: no such table: nope");
  EXPECT_EQ(applied_lines(logs), std::vector<std::string>{"Migration applied: first"});
  EXPECT_EQ(db.rows("SELECT name FROM _migrations"), "first");
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE name IN ('kept', 'half', 'never')"),
            "kept");
  EXPECT_EQ(db.rows("PRAGMA foreign_keys"), "1");
  // SQLite reports 1 only when no transaction is open. A leftover one would make the next run fail
  // at its BEGIN.
  EXPECT_EQ(sqlite3_get_autocommit(db.get()), 1);

  // The next start retries from the failing migration.
  const Migration fixed[] = {list[0], {"broken", "CREATE TABLE half (x);"}, list[2]};
  // Succeeds only if the first run left the right state: 'first' must be skipped, as its table
  // exists already, and `half` must be gone, as creating it twice would fail.
  ASSERT_TRUE(run_migration_list(db.get(), fixed));
  EXPECT_EQ(db.rows("SELECT name FROM _migrations ORDER BY rowid"), "first;broken;after");
}

// One way to make a single step of the runner fail: `setup` prepares the database and `expected`
// is the full error sentence. `title` becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct StepFailure {
  const char* title;
  const char* setup;
  const char* expected;
};

class RunMigrationsStepFailure : public ::testing::TestWithParam<StepFailure> {};

// Every case ends without the table of m1, either because its script never started or, when
// recording is refused, because the rollback removed what the script had made.
TEST_P(RunMigrationsStepFailure, ReportsTheStepAndLeavesNoRow) {
  TestDb db;
  db.exec(GetParam().setup);
  const Migration list[] = {{"m1", "CREATE TABLE made_by_m1 (x);"}};
  auto done = run_migration_list(db.get(), list);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, GetParam().expected);
  EXPECT_EQ(db.rows("SELECT count(*) FROM sqlite_master WHERE name = 'made_by_m1'"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RunMigrationsStepFailure,
    ::testing::Values(
        StepFailure{"QueryCannotBePrepared", "CREATE VIEW _migrations AS SELECT 1 AS other",
                    "Failed to query _migrations: no such column: name"},
        StepFailure{"RowsCannotBeRead",
                    "CREATE VIEW _migrations AS SELECT json_extract('{', '$') AS name",
                    "Failed to read _migrations: malformed JSON"},
        StepFailure{"TransactionAlreadyOpen", "BEGIN",
                    "Failed to begin transaction for m1: cannot start a transaction within a "
                    "transaction"},
        StepFailure{"RecordRefused",
                    "CREATE TABLE _migrations (name TEXT PRIMARY KEY NOT NULL, appliedAt REAL "
                    "NOT NULL); CREATE TRIGGER refuse BEFORE INSERT ON _migrations BEGIN "
                    "SELECT RAISE(ABORT, 'recording refused'); END;",
                    "Failed to record migration m1: recording refused"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(RunMigrations, ReadOnlyFileCannotGetTheMigrationsTable) {
  const vorma::testing::TempFolder dir("vorma-migrations-ro");
  const auto path = dir.path() / "library.sqlite";
  sqlite3* db = nullptr;
  // Opening and closing once leaves an empty file on disk, because the read-only open below does
  // not create one.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto done = run_migrations(db);
  // Closed before the assertions, so a failed ASSERT cannot leave the handle open. The message is
  // still readable, as the runner copied SQLite's error text into a string of its own.
  sqlite3_close(db);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "Failed to create _migrations table: attempt to write a readonly database");
}

// Removes the spaces after the commas in the stored CHECK, which keeps its meaning but not its
// spelling. The migration must then stop with an error of its own instead of being recorded with
// the old list still in place.
TEST(RunMigrations, V23FailsWhenTheStoredCheckHasAnotherSpelling) {
  TestDb db;
  db.migrate_before("v23-locked-assignment-kind");
  // A hand-edited file whose CHECK no longer reads as the three-value list.
  db.exec("PRAGMA writable_schema = ON;"
          "UPDATE sqlite_master SET sql = replace(sql, 'IN (''manual'', ''matched'', "
          "''default'')', 'IN (''manual'',''matched'',''default'')') WHERE name = 'segment';"
          "PRAGMA writable_schema = RESET;");
  auto done = run_migrations(db.get());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "Migration v23-locked-assignment-kind failed: CHECK constraint failed: ok = 1");
  // v22 being the newest recorded name shows that v23 left no row and that nothing after it ran.
  EXPECT_EQ(db.rows("SELECT name FROM _migrations ORDER BY rowid DESC LIMIT 1"),
            "v22-segment-confidence-runner-up");
  // The tripled quotes search for the word with its quotes, as it would stand in the CHECK list; 0
  // means not found, so the table's definition is unchanged.
  EXPECT_EQ(db.rows("SELECT instr(sql, '''locked''') FROM sqlite_master WHERE name = 'segment'"),
            "0");
}

} // namespace
} // namespace vorma::app::database
