/*
 * Checks the undo store on its own, then through the application handle, where commands and the
 * deletion hook must reach the same object. Entries are told apart by their previous title, so a
 * comparison shows which of several puts survived.
 */
#include "app/calendar_link/stash.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::calendar_link {
namespace {

// Just the event id is filled in; the other parts stay empty, and equal, in all keys made here.
calendar::CalendarEventKey key(std::string event_id) { return {std::move(event_id), {}, {}, {}}; }

// The title becomes previous_title; the linked title is the same for all entries.
LinkUndo linked(std::string title, std::string event_id = "ev") {
  return Linked{std::move(title), key(std::move(event_id)), "Planning"};
}

TEST(UnlinkStash, HoldsOneEntryPerMeetingAndTheNewestPutWins) {
  UnlinkStash stash;
  EXPECT_FALSE(stash.contains("m1"));
  EXPECT_FALSE(stash.take("m1"));

  stash.put("m1", linked("first"));
  stash.put("m1", linked("second"));
  stash.put("m2", linked("other"));
  EXPECT_TRUE(stash.contains("m1"));
  EXPECT_FALSE(stash.contains("M1")) << "ids compare exactly";

  // Compares the kind of change and its fields, so "first" would fail here even though it is a
  // Linked entry too.
  EXPECT_EQ(stash.take("m1"), std::optional(linked("second")));
  EXPECT_FALSE(stash.contains("m1")) << "take removes the entry";
  EXPECT_FALSE(stash.take("m1"));
  EXPECT_TRUE(stash.contains("m2")) << "other meetings are untouched";
}

TEST(UnlinkStash, PutIfAbsentNeverReplacesANewerEntry) {
  UnlinkStash stash;
  EXPECT_TRUE(stash.put_if_absent("m1", linked("retried")));
  // Taking the entry also empties the slot for the second half of the test.
  EXPECT_EQ(stash.take("m1"), std::optional(linked("retried")));

  // A failed undo puts its entry back after a newer change stored its own.
  stash.put("m1", linked("newer"));
  EXPECT_FALSE(stash.put_if_absent("m1", linked("retried")));
  EXPECT_EQ(stash.take("m1"), std::optional(linked("newer")));
}

TEST(UnlinkStash, DiscardDropsTheMeetingsEntryAlsoThroughTheDeletionHook) {
  UnlinkStash stash;
  stash.put("m1", linked("a"));
  stash.put("m2", linked("b"));
  stash.discard("m1");
  // Discarding a meeting without an entry is harmless.
  stash.discard("unknown");
  EXPECT_FALSE(stash.contains("m1"));

  meetings::UnlinkStashHook& hook = stash;
  // Called through the base class, as a deletion does that knows just the hook.
  hook.drop_unlink_stash("m2");
  EXPECT_FALSE(stash.contains("m2"));
}

TEST(UnlinkStash, OneStashServesCommandsAndTheDeletionHook) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  register_unlink_stash(app);
  auto stash = unlink_stash_of(app);
  ASSERT_NE(stash, nullptr);
  EXPECT_EQ(app.managed<UnlinkStash>(), stash);
  // The upcast makes both sides the same pointer type before the addresses are compared.
  EXPECT_EQ(app.managed<meetings::UnlinkStashHook>().get(),
            static_cast<meetings::UnlinkStashHook*>(stash.get()));

  stash->put("m1", linked("a"));
  meetings::drop_unlink_stash(app, "m1");
  EXPECT_FALSE(stash->contains("m1"));
}

TEST(UnlinkStash, IsMadeOnFirstUseWhenStartUpRegisteredNone) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  auto made = unlink_stash_of(app);
  ASSERT_NE(made, nullptr);
  // The second call gives the same pointer, so the first one registered what it made.
  EXPECT_EQ(unlink_stash_of(app), made);
}

} // namespace
} // namespace vorma::app::calendar_link
