/*
 * Checks the call-app rules mainly through apply_call_apps_change, with tables of cases that each
 * give a starting section, one edit and the expected result. check runs a case and compares the
 * whole section, so a change in an unrelated list or behaviour entry fails too. Most cases start
 * from sample(), whose entries are picked to meet particular rules; changing it shifts the
 * expected lists further down. The last test calls the smaller functions directly.
 */
#include "app/recording/call_apps_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/recording/known_call_apps.h"

namespace vorma::app::recording {
namespace {

using namespace call_apps;
using settings::CallAppsSettings;
using settings::UserCallApp;
using B = CallAppBehaviour;

// Handed to every edit; it should turn up in a result only where an assignment creates a new app.
constexpr std::string_view kDrawn = "u-0000abcd";

// Two own apps, additions under Teams, one ignored id and a stray behaviour key.
CallAppsSettings sample() {
  // Built afresh on each call, so a case can alter its copy without affecting the others.
  CallAppsSettings s;
  // "zoom.exe" ships with the built-in Zoom app but is filed under an own app here, which lets a
  // case send it back. "phone" has no dot and so cannot be widened.
  s.apps = {UserCallApp{"u-11111111", "Chat", false, {"chat.exe", "zoom.exe", "us.zoom.xos"}},
            UserCallApp{"u-22222222", "Phone", true, {"phone"}}};
  // "old.teams.app" has three parts, so it can be widened to "old.teams" within an additions list.
  s.additions = {{"teams", {"teamshelper", "old.teams.app"}}};
  // "zoom" is also a built-in app's key, which ignore treats differently from an ordinary id such
  // as "noisy.exe".
  s.ignored = {"noisy.exe", "zoom"};
  // "u-gone0000" belongs to no app: single edits must leave the entry alone, setting it must be
  // refused, and setting every behaviour must drop it.
  s.behaviour = {{"u-11111111", B::Record}, {"zoom", B::Ask}, {"u-gone0000", B::Off}};
  s.new_apps = B::Record;
  return s;
}

// The apps have distinct keys and names but no ids, so in the cap cases only their number matters.
// Neither "App 0" nor its successors clash with the name "Signal" used there.
CallAppsSettings with_own_apps(std::size_t count) {
  CallAppsSettings s;
  for (std::size_t i = 0; i < count; ++i)
    s.apps.push_back(
        UserCallApp{"u-" + std::to_string(10000000 + i), "App " + std::to_string(i), false, {}});
  return s;
}

Assign assign_to(std::string id, std::string key) {
  return Assign{std::move(id), ExistingTarget{std::move(key)}};
}
// Leaves the behaviour unset, so the new app is expected to get Ask; cases that need a browser
// mark or a behaviour build the Assign themselves.
Assign assign_new(std::string id, std::string name) {
  return Assign{std::move(id), NewTarget{std::move(name), false, std::nullopt}};
}

struct RuleCase {
  const char* name;
  // A function rather than a section, so that a case can pass sample itself or a lambda that
  // adjusts it first.
  std::function<CallAppsSettings()> before;
  CallAppsChange change;
  // The expected section (built from `before()`), or the refusal.
  std::variant<std::function<void(CallAppsSettings&)>, CallAppsRefusal> outcome;
};

// The ASSERT macros return from this helper only, so after a failed case the calling loop goes on
// to the next; the case name in each message tells them apart.
void check(const RuleCase& c) {
  const CallAppsSettings before = c.before();
  auto after = apply_call_apps_change(before, c.change, kDrawn);
  if (const auto* refusal = std::get_if<CallAppsRefusal>(&c.outcome)) {
    ASSERT_FALSE(after) << c.name;
    // Compared as codes so that a failure prints readable text for both refusals.
    EXPECT_EQ(refusal_code(after.error()), refusal_code(*refusal)) << c.name;
    return;
  }
  // Has to stop here on a refusal, because the comparison below reads the value of `after`.
  ASSERT_TRUE(after) << c.name << ": refused " << refusal_code(after.error());
  // Starting from the input means a case spells out just the differences; an empty lambda states
  // that the edit succeeds and changes nothing.
  CallAppsSettings expected = before;
  std::get<0>(c.outcome)(expected);
  EXPECT_EQ(*after, expected) << c.name;
}

TEST(CallAppRules, Assign) {
  // Covers both targets of an assignment. Ids are often given in mixed case or with spaces, so
  // these cases also show that they are normalised before any lookup.
  const RuleCase cases[] = {
      {"a shipped id goes back to its own app", sample, assign_to(" Zoom.exe", "zoom"),
       [](CallAppsSettings& s) {
         // Only the removal is expected: the shipped id returns to Zoom without being written to
         // `additions`.
         s.apps[0].ids = {"chat.exe", "us.zoom.xos"};
       }},
      {"a shipped id under another built-in app", sample, assign_to("zoom.exe", "teams"),
       CallAppsRefusal::ShippedApp},
      {"a shared host to a built-in app", sample, assign_to("JAVA.EXE", "zoom"),
       CallAppsRefusal::SharedHost},
      {"a shared host to a new app", sample, assign_new("Java.exe", "Minecraft"),
       CallAppsRefusal::SharedHost},
      {"this system's shared host", sample, assign_to("electron", "u-22222222"),
       CallAppsRefusal::SharedHost},
      {"an ignored id to an own app", sample, assign_to("Noisy.exe", "u-22222222"),
       [](CallAppsSettings& s) {
         // The id must leave the ignored list as it enters the app, or it would be filed twice.
         s.ignored = {"zoom"};
         s.apps[1].ids = {"phone", "noisy.exe"};
       }},
      {"an id the app holds moves to its end", sample, assign_to("chat.exe", "u-11111111"),
       [](CallAppsSettings& s) {
         // The id is stripped and then appended, so it goes from first to last in the same list.
         s.apps[0].ids = {"zoom.exe", "us.zoom.xos", "chat.exe"};
       }},
      {"an id of another own app moves over", sample, assign_to("phone", "u-11111111"),
       [](CallAppsSettings& s) {
         s.apps[0].ids.push_back("phone");
         // The app that lost its only id stays in the list, with no ids.
         s.apps[1].ids = {};
       }},
      {"a new id to a built-in app becomes an addition", sample, assign_to("chat.exe", "webex"),
       [](CallAppsSettings& s) {
         s.apps[0].ids = {"zoom.exe", "us.zoom.xos"};
         // "webex" had no additions before, so the list has to be created along with its first id.
         s.additions["webex"] = {"chat.exe"};
       }},
      {"an addition moves to an own app", sample, assign_to("teamshelper", "u-22222222"),
       [](CallAppsSettings& s) {
         s.additions["teams"] = {"old.teams.app"};
         s.apps[1].ids = {"phone", "teamshelper"};
       }},
      {"to an unknown key", sample, assign_to("chat.exe", "u-99999999"),
       CallAppsRefusal::UnknownKey},
      {"keys are exact", sample, assign_to("chat.exe", "Zoom"), CallAppsRefusal::UnknownKey},
      {"a new app takes the drawn key and asks", sample, assign_new("Phone.exe ", " Signal "),
       [](CallAppsSettings& s) {
         s.apps.push_back(UserCallApp{std::string(kDrawn), "Signal", false, {"phone.exe"}});
         // The edit named no behaviour, and the new app gets an explicit Ask entry rather than
         // none.
         s.behaviour[std::string(kDrawn)] = B::Ask;
       }},
      {"a new app with its behaviour takes the id from elsewhere", sample,
       Assign{"CHAT.EXE", NewTarget{"Signal", true, B::Off}},
       [](CallAppsSettings& s) {
         s.apps[0].ids = {"zoom.exe", "us.zoom.xos"};
         s.apps.push_back(UserCallApp{std::string(kDrawn), "Signal", true, {"chat.exe"}});
         s.behaviour[std::string(kDrawn)] = B::Off;
       }},
      {"a 49th own app", [] { return with_own_apps(48); }, assign_new("x", "Signal"),
       CallAppsRefusal::Cap},
      {"an empty name is told before the cap", [] { return with_own_apps(48); },
       assign_new("x", "   "), CallAppsRefusal::EmptyName},
      {"the 48th own app", [] { return with_own_apps(47); }, assign_new("x", "Signal"),
       [](CallAppsSettings& s) {
         // With 47 apps there is room for one more; the case with 48 above is refused.
         s.apps.push_back(UserCallApp{std::string(kDrawn), "Signal", false, {"x"}});
         s.behaviour[std::string(kDrawn)] = B::Ask;
       }},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(CallAppRules, Names) {
  const std::string sixty_one = std::string(59, 'a') + " b"; // 60th character a space
  // 61 letters that take two bytes each in UTF-8. A limit counted in bytes would keep 30 of them,
  // not the 60 expected below.
  std::string e_acute;
  for (int i = 0; i < 61; ++i)
    e_acute += "\u00e9";
  std::string sixty_e;
  for (int i = 0; i < 60; ++i)
    sixty_e += "\u00e9";
  // New names and renames go through the same check; only a rename leaves out the app's own name.
  // The ideographic space U+3000 shows that blank means Unicode white space, not just ASCII.
  const RuleCase cases[] = {
      {"a built-in display name in lower case", sample, assign_new("x", "microsoft teams"),
       CallAppsRefusal::NameTaken},
      {"a built-in short name", sample, assign_new("x", " TEAMS "), CallAppsRefusal::NameTaken},
      {"a shipped id's app name", sample, assign_new("x", "google chrome canary"),
       CallAppsRefusal::NameTaken},
      {"an own app's name in another case", sample, assign_new("x", "cHaT"),
       CallAppsRefusal::NameTaken},
      {"a rename to the app's own name in another case", sample, Rename{"u-11111111", "CHAT"},
       [](CallAppsSettings& s) { s.apps[0].name = "CHAT"; }},
      {"a rename to another own app's name", sample, Rename{"u-11111111", "phone"},
       CallAppsRefusal::NameTaken},
      {"a rename to a blank name", sample, Rename{"u-11111111", " \u3000 "},
       CallAppsRefusal::EmptyName},
      {"a rename of a built-in app", sample, Rename{"zoom", "Zoomer"}, CallAppsRefusal::ShippedApp},
      {"a rename of an unknown key", sample, Rename{"u-99999999", "X"},
       CallAppsRefusal::UnknownKey},
      {"61 characters keep 60, trimmed", sample, Rename{"u-22222222", sixty_one},
       [](CallAppsSettings& s) { s.apps[1].name = std::string(59, 'a'); }},
      {"characters, not bytes", sample, Rename{"u-22222222", e_acute},
       [&](CallAppsSettings& s) { s.apps[1].name = sixty_e; }},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(CallAppRules, RemoveMarkDeleteAndBehaviour) {
  // Built-in apps refuse a new name, a browser mark and deletion, but accept a behaviour. An
  // unknown key is told apart from a built-in one by its refusal.
  const RuleCase cases[] = {
      {"remove an own app's id", sample, RemoveId{"u-11111111", " ZOOM.exe"},
       [](CallAppsSettings& s) {
         s.apps[0].ids = {"chat.exe", "us.zoom.xos"};
       }},
      {"remove an id the app does not hold", sample, RemoveId{"u-11111111", "other"},
       [](CallAppsSettings&) {}},
      {"remove a shipped id from its own app", sample, RemoveId{"zoom", "zoom.exe"},
       CallAppsRefusal::ShippedApp},
      {"remove an addition", sample, RemoveId{"teams", "TeamsHelper"},
       [](CallAppsSettings& s) { s.additions["teams"] = {"old.teams.app"}; }},
      {"remove the last addition",
       [] {
         auto s = sample();
         // One addition only, so removing it must take the "teams" key out of the map instead of
         // leaving an empty list.
         s.additions["teams"] = {"teamshelper"};
         return s;
       },
       RemoveId{"teams", "teamshelper"}, [](CallAppsSettings& s) { s.additions.clear(); }},
      {"remove from a built-in app without additions", sample, RemoveId{"webex", "x"},
       [](CallAppsSettings&) {}},
      {"remove from an unknown key", sample, RemoveId{"nope", "x"}, CallAppsRefusal::UnknownKey},
      {"mark an own app", sample, SetBrowser{"u-11111111", true},
       [](CallAppsSettings& s) { s.apps[0].browser = true; }},
      {"mark a built-in app", sample, SetBrowser{"chrome", false}, CallAppsRefusal::ShippedApp},
      {"delete a built-in app", sample, Delete{"zoom"}, CallAppsRefusal::ShippedApp},
      {"delete an unknown key", sample, Delete{"u-99999999"}, CallAppsRefusal::UnknownKey},
      {"delete an own app", sample, Delete{"u-11111111"},
       [](CallAppsSettings& s) {
         s.apps.erase(s.apps.begin());
         // The behaviour entry goes with the app, while the stray "u-gone0000" entry is expected
         // to stay.
         s.behaviour.erase("u-11111111");
       }},
      {"behaviour of a built-in app", sample, SetBehaviour{"slack", B::Off},
       [](CallAppsSettings& s) { s.behaviour["slack"] = B::Off; }},
      {"behaviour of an own app", sample, SetBehaviour{"u-22222222", B::Record},
       [](CallAppsSettings& s) { s.behaviour["u-22222222"] = B::Record; }},
      {"behaviour of an unknown key", sample, SetBehaviour{"u-gone0000", B::Ask},
       CallAppsRefusal::UnknownKey},
      {"every behaviour off", sample, SetEveryBehaviour{B::Off},
       [](CallAppsSettings& s) {
         s.behaviour.clear();
         for (const auto& app : known_call_apps())
           s.behaviour[std::string(app.key)] = B::Off;
         s.behaviour["u-11111111"] = B::Off;
         s.behaviour["u-22222222"] = B::Off;
         s.new_apps = B::Off;
       }},
  };
  for (const auto& c : cases)
    check(c);
  auto every = apply_call_apps_change(sample(), SetEveryBehaviour{B::Off}, kDrawn);
  ASSERT_TRUE(every);
  // 15 built-in apps and the 2 own apps of the sample; an entry kept from before would make it 18.
  EXPECT_EQ(every->behaviour.size(), 17u);
  EXPECT_FALSE(every->behaviour.contains("u-gone0000"));
}

TEST(CallAppRules, IgnoreAndUnignore) {
  // The ignored list takes ids that assign refuses, such as a shared host, and unignoring one that
  // is absent is not an error.
  const RuleCase cases[] = {
      {"a filed id leaves its app", sample, Ignore{" Chat.EXE"},
       [](CallAppsSettings& s) {
         s.apps[0].ids = {"zoom.exe", "us.zoom.xos"};
         s.ignored.push_back("chat.exe");
       }},
      {"a shared host may be ignored", sample, Ignore{"electron.exe"},
       [](CallAppsSettings& s) { s.ignored.push_back("electron.exe"); }},
      {"ignoring again moves an id to the end", sample, Ignore{"noisy.exe"},
       [](CallAppsSettings& s) {
         // "noisy.exe" was first; it is stripped and appended again, so "zoom" moves up.
         s.ignored = {"zoom", "noisy.exe"};
       }},
      {"a built-in key stays where it is", sample, Ignore{"ZOOM"}, [](CallAppsSettings&) {}},
      {"a built-in key is not stripped from the apps",
       [] {
         auto s = sample();
         // Emptied so that the expected list holds just the newly ignored id.
         s.ignored.clear();
         // Files a built-in key under an own app; the case expects it to remain there after being
         // ignored.
         s.apps[1].ids.push_back("teams");
         return s;
       },
       Ignore{"teams"}, [](CallAppsSettings& s) { s.ignored = {"teams"}; }},
      {"unignore", sample, Unignore{" NOISY.exe "},
       [](CallAppsSettings& s) { s.ignored = {"zoom"}; }},
      {"unignore an id that is not ignored", sample, Unignore{"x"}, [](CallAppsSettings&) {}},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(CallAppRules, Widen) {
  // Refusals come in a fixed order: the shape of the id and the shipped check are settled before
  // the lists are searched. "us.zoom.other" passes both and is refused because that exact id is
  // filed nowhere, though "us.zoom.xos" is.
  const RuleCase cases[] = {
      {"into a shipped id",
       [] {
         auto s = sample();
         // One level up is "com.google.chrome", which ships with a built-in app, so the edit is
         // refused although the id is filed.
         s.ignored.push_back("com.google.chrome.canary");
         return s;
       },
       Widen{"com.google.chrome.canary"}, CallAppsRefusal::ShippedApp},
      {"one part left", sample, Widen{"zoom.exe"}, CallAppsRefusal::TooBroad},
      {"no dot", sample, Widen{"phone"}, CallAppsRefusal::TooBroad},
      {"one non-empty part between dots", sample, Widen{"a..b"}, CallAppsRefusal::TooBroad},
      {"filed nowhere", sample, Widen{"us.zoom.other"}, CallAppsRefusal::UnknownId},
      {"under an own app beside an id under the same prefix",
       [] {
         auto s = sample();
         s.apps[0].ids = {"chat.exe", "us.zoom.xos", "us.zoom.phone", "us.zoomer.x"};
         return s;
       },
       Widen{"US.Zoom.XOS"},
       [](CallAppsSettings& s) {
         // "us.zoom" takes the front and replaces both ids beneath it; "us.zoomer.x" stays, as it
         // does not begin with "us.zoom.".
         s.apps[0].ids = {"us.zoom", "chat.exe", "us.zoomer.x"};
       }},
      {"the wider id leaves the other lists",
       [] {
         auto s = sample();
         // Puts the wider id in another list beforehand, so the case fails if widening leaves it
         // filed in two places.
         s.ignored.push_back("old.teams");
         return s;
       },
       Widen{"old.teams.app"},
       [](CallAppsSettings& s) {
         s.ignored = {"noisy.exe", "zoom"};
         s.additions["teams"] = {"old.teams", "teamshelper"};
       }},
      {"in the ignored list",
       [] {
         auto s = sample();
         s.ignored = {"org.signal.desktop", "noisy.exe"};
         return s;
       },
       Widen{"org.signal.desktop"},
       [](CallAppsSettings& s) {
         s.ignored = {"org.signal", "noisy.exe"};
       }},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(CallAppRules, AnEmptyIdIsToldFirst) {
  // Several edits carry a second fault, an unknown key or an empty name, and must still report the
  // empty id. The no-break space U+00A0 counts as white space.
  const CallAppsChange changes[] = {assign_to("  ", "nope"), assign_new("\t", ""),
                                    RemoveId{"nope", " "},   Ignore{""},
                                    Unignore{"\u00a0"},      Widen{" "}};
  for (const auto& change : changes) {
    auto after = apply_call_apps_change(sample(), change, kDrawn);
    // The edits have no names, so the message gives the index of the variant's type instead.
    ASSERT_FALSE(after) << change.index();
    EXPECT_EQ(after.error(), CallAppsRefusal::EmptyId) << change.index();
  }
}

TEST(CallAppRules, BuildingBlocks) {
  // An accented capital has to be lowered too, and the em space U+2003 trimmed, which ASCII-only
  // handling would miss.
  EXPECT_EQ(normalize_process_id("  \u00c9QUIPE.EXE\u2003"), "\u00e9quipe.exe");
  EXPECT_EQ(wider_process_id("us.zoom.xos"), "us.zoom");
  // Nothing comes back when the list lacks the id, which widen uses to go on to the next list.
  EXPECT_EQ(widen_id_list({"a.b"}, "x.y.z", "x.y"), std::nullopt);
  auto found = find_call_app("teams", {});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->builtin);
  // With no own apps passed in, this is the place of "teams" in the built-in list; reordering that
  // list changes it.
  EXPECT_EQ(found->index, 1u);
  CallAppsSettings stripped = strip_process_id(sample(), "teamshelper");
  EXPECT_EQ(stripped.additions.at("teams"), std::vector<std::string>{"old.teams.app"});
  // Stripping an id concerns the lists only, so the behaviour entries, the stray one included,
  // must be equal.
  EXPECT_EQ(stripped.behaviour, sample().behaviour);
}

} // namespace
} // namespace vorma::app::recording
