/*
 * Runs the store against a real library and reads the result back through SQL, the emitted events
 * and the captured log. Prune tests fill the table with numbered rows, mark some as needed by
 * sync, prune, and check which ids are left. Store tests check the row, its event and what a
 * failure leaves behind. The last ones cover the sync hook, its registration at start-up and the
 * millisecond conversion.
 */
#include "app/dictation/dictation_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

// Rows and events are compared as text: columns are joined by a bar, and an event is its name
// followed by its JSON payload.
class DictationStore : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    // Starts without a retention, so only the count limits act unless a test sets an age.
    use_retention(std::nullopt);
  }

  void use_retention(std::optional<std::uint32_t> days) {
    settings::Settings s;
    s.dictation_retention_days = days;
    // Replaces the whole settings store, since the prune reads the days from its snapshot.
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", s);
  }

  // Rows "d0001" .. "d{count}", each a second newer than the one before.
  void add_rows(int count, double newest = now_seconds()) {
    // Row i is created count - i seconds before the newest, so of 1200 rows d0001 is 1199 seconds
    // older than d1200. The zero padding makes the order of ids match the order of age, which is
    // what lets `kept` describe the remaining range by its smallest and largest id.
    exec(
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                    "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
                    "SELECT printf('d%04d', i), 'words', {1} - ({0} - i), 1, 1 FROM n",
                    count, newest));
  }
  std::string kept() { return rows("SELECT count(*), min(id), max(id) FROM dictation"); }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  vorma::testing::LogCapture logs_;
};

// 1200 - 500 = 700 rows go, and the oldest one left is d0701.
TEST_F(DictationStore, KeepsTheNewest500WhenSyncNeedsNothing) {
  add_rows(1200);
  prune_dictations(app_, pool());
  EXPECT_EQ(kept(), "500|d0701|d1200");
  EXPECT_EQ(events(), std::vector<std::string>{R"(db:invalidated {"domains":["dictations"]})"});
  EXPECT_TRUE(logs_.contains("Pruned 700 dictation(s) from history"));
}

// The oldest 700 rows are marked dirty, so the soft limit spares them, but the hard limit does
// not: d0001 to d0200 lie beyond the newest 1000 and go although sync still needs them.
TEST_F(DictationStore, KeepsUpTo1000RowsThatSyncStillNeeds) {
  add_rows(1200);
  exec("INSERT INTO sync_dirty (kind, id) SELECT 'dictation', id FROM dictation "
       "WHERE id <= 'd0700'");
  prune_dictations(app_, pool());
  EXPECT_EQ(kept(), "1000|d0201|d1200");
}

// Of 510 rows the ten oldest are past the soft limit, so the query looks just at those. The owed
// d0002 and the queued d0003 stay; d0004 goes, because an outbox entry that was sent no longer
// protects its rows.
TEST_F(DictationStore, OwedAndQueuedRowsAreSparedButNotOthers) {
  add_rows(510);
  exec("INSERT INTO sync_owed_dictation (peer, dictationId) VALUES ('p1', 'd0002');"
       "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, dictations) VALUES "
       "(2, x'00', '[\"p1\"]', 'queued', 1, '[\"d0003\"]'),"
       "(2, x'00', '[\"p1\"]', 'sent', 1, '[\"d0004\"]')");
  prune_dictations(app_, pool());
  EXPECT_EQ(rows("SELECT group_concat(id) FROM (SELECT id FROM dictation WHERE id < 'd0011' "
                 "ORDER BY id)"),
            "d0002,d0003");
}

// With a retention of 30 days, the row of 31 days goes even though a queued entry names it, and
// the one of 29 days stays.
TEST_F(DictationStore, AgeBeatsAQueuedOutboxEntry) {
  use_retention(30);
  const double now = now_seconds();
  exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
                   "('old', 'a', {}, 1, 1), ('fresh', 'b', {}, 1, 1);"
                   "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, "
                   "dictations) VALUES (2, x'00', '[\"p1\"]', 'queued', 1, '[\"old\"]')",
                   now - 31 * 86400.0, now - 29 * 86400.0));
  prune_dictations(app_, pool());
  EXPECT_EQ(rows("SELECT group_concat(id) FROM dictation"), "fresh");
}

// 499 recent rows leave one place below the limit of 500 for two rows of the same age. The second
// sort key, id descending, gives it to tie-b. Their very early time does not matter by itself, as
// no retention is set.
TEST_F(DictationStore, EqualTimesAtTheBoundaryKeepTheGreaterId) {
  add_rows(499);
  exec("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
       "('tie-a', 'a', 5, 1, 1), ('tie-b', 'b', 5, 1, 1)");
  prune_dictations(app_, pool());
  EXPECT_EQ(rows("SELECT group_concat(id) FROM dictation WHERE id LIKE 'tie%'"), "tie-b");
}

TEST_F(DictationStore, APruneThatDeletesNothingIsSilent) {
  add_rows(3);
  prune_dictations(app_, pool());
  EXPECT_EQ(kept(), "3|d0001|d0003");
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(logs_.contains("Pruned"));
}

TEST_F(DictationStore, AFailedPruneIsLoggedAndKeepsTheRows) {
  add_rows(600);
  // The delete names this table, so without it the whole statement fails and even rows past the
  // limit stay.
  exec("DROP TABLE sync_owed_dictation");
  prune_dictations(app_, pool());
  EXPECT_EQ(kept(), "600|d0001|d0600");
  EXPECT_TRUE(logs_.contains("Dictation prune failed: Failed to prune dictations: "));
  EXPECT_TRUE(events().empty());
}

TEST_F(DictationStore, TheBackgroundPruneRunsOnTheBlockingPool) {
  add_rows(501);
  prune_dictations_in_background(app_);
  // Waits for the queued task; without it the count could be read before the prune has run.
  app::testing::drain(runtime_);
  EXPECT_EQ(kept(), "500|d0002|d0501");
}

// The delivered text differs from the recognised one, so both are stored, and one event names both
// domains.
TEST_F(DictationStore, StoresTheRowAndTellsTheWindows) {
  // Taken before the call, as a lower bound for the creation time.
  const double before = now_seconds();
  auto id = store_dictation(app_, pool(),
                            make_new_dictation("ship it friday", "Ship it Friday.",
                                               std::chrono::milliseconds(2750), "Code", "Work"));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_TRUE(is_uuid_v4(*id));
  EXPECT_EQ(rows("SELECT text, cleanedText, durationMs, wordCount, targetApp, refinedWith "
                 "FROM dictation"),
            "ship it friday|Ship it Friday.|2750|3|Code|Work");
  EXPECT_EQ(rows(fmt::format("SELECT createdAt >= {} FROM dictation WHERE id = '{}'", before, *id)),
            "1");
  EXPECT_EQ(events(),
            std::vector<std::string>{R"(db:invalidated {"domains":["dictations","insights"]})"});
}

// Covers the derived fields without the database. 1999 microseconds give 1 ms, a negative length
// gives 0, and a no-break space parts words just as a tab does, so the third text has three words,
// counted in the delivered text and not in "x".
TEST_F(DictationStore, RowFields) {
  struct Case {
    const char* what;
    std::string source, delivered;
    std::chrono::steady_clock::duration active;
    std::optional<std::string> cleaned;
    std::int64_t words, ms;
  };
  const std::vector<Case> cases = {
      {"unchanged text", "a b", "a b", std::chrono::milliseconds(10), std::nullopt, 2, 10},
      {"changed text", "a b", "A b.", std::chrono::microseconds(1999), "A b.", 2, 1},
      {"white space of any kind",
       "x",
       "  one\u00a0two\tthree \n",
       {},
       "  one\u00a0two\tthree \n",
       3,
       0},
      {"negative time", "x", "x", std::chrono::milliseconds(-5), std::nullopt, 1, 0},
  };
  for (const auto& c : cases) {
    const NewDictation row =
        make_new_dictation(c.source, c.delivered, c.active, std::nullopt, std::nullopt);
    EXPECT_EQ(row.text, c.source) << c.what;
    EXPECT_EQ(row.cleaned_text, c.cleaned) << c.what;
    EXPECT_EQ(row.word_count, c.words) << c.what;
    EXPECT_EQ(row.duration_ms, c.ms) << c.what;
  }
}

// Fills the row by hand, past `make_new_dictation`, so it is the insert that has to turn the equal
// text into a null.
TEST_F(DictationStore, ACleanedTextEqualToTheSourceIsStoredAsNull) {
  NewDictation row;
  row.text = "same";
  row.cleaned_text = "same";
  row.word_count = 1;
  ASSERT_TRUE(store_dictation(app_, pool(), row));
  EXPECT_EQ(rows("SELECT cleanedText, targetApp, refinedWith FROM dictation"), "NULL|NULL|NULL");
}

TEST_F(DictationStore, AFailedInsertIsLoggedAndNotBroadcast) {
  // Makes every insert fail inside the transaction with a known message, which must come back
  // behind the store's own prefix.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON dictation BEGIN SELECT RAISE(ABORT, 'full'); END");
  NewDictation row;
  row.text = "x";
  auto id = store_dictation(app_, pool(), row);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "Failed to insert dictation: full");
  EXPECT_TRUE(logs_.contains("Failed to save dictation: Failed to insert dictation: full"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(rows("SELECT count(*) FROM dictation"), "0");
}

// The order matters: the prune's own event, then the synced domains, then "upcoming", and last one
// `meeting:gone` for each meeting in the order given.
TEST_F(DictationStore, AnAppliedSyncPassPrunesAndTellsEveryDomain) {
  add_rows(501);
  const std::vector<std::string> removed = {"m1", "m2"};
  on_sync_changes_applied(app_, removed);
  EXPECT_EQ(kept(), "500|d0002|d0501");
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                R"(db:invalidated {"domains":["dictations"]})",
                R"(db:invalidated {"domains":["meetings","imports","insights","meetingChrome",)"
                R"("transcript","speakers","tags","participants","actionPoints","chapters",)"
                R"("summary","dictations"]})",
                R"(db:invalidated {"domains":["upcoming"]})", R"(meeting:gone "m1")",
                R"(meeting:gone "m2")"}));
}

TEST_F(DictationStore, ThePassHookIsRegisteredAtStartUp) {
  ASSERT_TRUE(start_dictation_retention(app_));
  // Lets the start-up prune finish first, so that the event counted below can only come from the
  // hook.
  app::testing::drain(runtime_);
  auto hooks = app_.managed<SyncHostHooks>();
  ASSERT_TRUE(hooks && hooks->changes_applied);
  // The table is empty and no meeting was removed, so neither a prune event nor "upcoming" is
  // added to the one event expected.
  hooks->changes_applied({});
  ASSERT_EQ(events().size(), 1u);
  EXPECT_TRUE(events()[0].starts_with(R"(db:invalidated {"domains":["meetings",)"));
}

TEST(SaturatingMs, CountsWholeMillisecondsAndStopsAtTheTop) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  EXPECT_EQ(saturating_ms(1999us), 1);
  EXPECT_EQ(saturating_ms(-5ms), 0);
  // Expects a clock that ticks in nanoseconds. Its longest length is about 9.2 million million
  // milliseconds, well inside the result type, so it is converted and not clamped.
  EXPECT_EQ(saturating_ms(Clock::duration::max()), Clock::duration::max().count() / 1'000'000);
}

} // namespace
} // namespace vorma::app::dictation
