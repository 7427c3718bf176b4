/*
 * Compares the status view with complete JSON texts, so a renamed, moved, added or missing key
 * fails. The first test computes each status from a library arranged per case, going through
 * stored rows, holds and the opened engine. The others build SyncStatus and PairingView values by
 * hand, for states and extremes that need no library, and the last one covers group_text alone.
 */
#include "app/sync/status/status_view.h"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/naming/device_name.h"
#include "app/sync/status/testing/status_library.h"

namespace vorma::app::sync {
namespace {

using testing::desk_b;

// A plain dump is compact and keeps the key order, so string equality checks the order too.
std::string view_text(const SyncStatus& status) { return status_view_json(status).dump(); }

// Every state's view, key for key, from a status computed over a library.
class StatusView : public testing::StatusLibrary {
protected:
  // The devices of the stored group as the view writes them.
  std::string devices_json() const {
    // Doubled braces print as single ones; {0}, {1} and {2} are the ids of Desk A, Desk B and the
    // phone. Desk A founded the group and so has no adder, Desk A added Desk B, and Desk B added
    // the phone. The phone has an empty name yet is not finishing setup, because status_devices
    // exempts phones from that.
    return fmt::format(
        R"([{{"id":"{0}","name":"Desk A","kind":"mac","isThisDevice":true,"finishingSetup":false,"addedBy":null,"addedByName":null}},)"
        R"({{"id":"{1}","name":"Desk B","kind":"mac","isThisDevice":false,"finishingSetup":false,"addedBy":"{0}","addedByName":"Desk A"}},)"
        R"({{"id":"{2}","name":"","kind":"phone","isThisDevice":false,"finishingSetup":false,"addedBy":"{1}","addedByName":"Desk B"}}])",
        hex_a(), hex_b(), hex_p());
  }
};

TEST_F(StatusView, EachStateIsWrittenKeyForKey) {
  struct Case {
    std::string name;
    bool in_group;
    std::function<void(StatusView&)> setup;
    // A format string, so its own braces are doubled. Cases outside a group use {1}, since the
    // name then comes from the computer; cases inside one expect the profile's name, "Desk A".
    std::string golden; // {0}: the devices, {1}: this computer's own name as JSON
  };
  const std::string b = hex_b();
  const std::vector<Case> cases = {
      {"off", false, [](auto&) {},
       R"({{"state":"off","devices":[],"waitingOn":null,"problem":null,"problems":[],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":{1},"pairing":{{"phase":"idle"}}}})"},
      {"off, removed", false, [](auto& t) { t.state("group_gone", "revoked"); },
       R"({{"state":"off","devices":[],"waitingOn":null,"problem":"You removed this computer from sync.","problems":["You removed this computer from sync."],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":{1},"pairing":{{"phase":"idle"}}}})"},
      {"idle with a notice", true,
       [&](auto& t) { t.state("notice:added:" + t.hex_p(), R"({"by":")" + b + R"(","at":5})"); },
       R"({{"state":"idle","devices":{0},"waitingOn":null,"problem":null,"problems":[],"notices":["Desk B added another computer"],"held":0,"sending":null,"receivingFrom":null,"deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
      {"syncing to an owed peer", true,
       [&](auto& t) {
         t.queued_outbox();
         // This row and the next both carry Desk B's id, while the expected text shows its name,
         // once as the target of sending and once in receivingFrom.
         t.exec("INSERT INTO sync_owed (peer, meetingId) VALUES ('" + b + "', 'm1')");
         t.exec(fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m2', '{}', {})",
                            b, kNowSeconds - 1));
       },
       R"({{"state":"syncing","devices":{0},"waitingOn":null,"problem":null,"problems":[],"notices":[],"held":0,"sending":{{"count":1,"to":"Desk B"}},"receivingFrom":"Desk B","deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
      {"waiting", true, [](auto& t) { t.hold(HoldKind::ForUpdate, desk_b().record.id); },
       R"({{"state":"waiting","devices":{0},"waitingOn":"Desk B","problem":"Update vorma on this computer to finish syncing","problems":["Update vorma on this computer to finish syncing"],"notices":[],"held":1,"sending":null,"receivingFrom":null,"deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
      {"error", true, [&](auto& t) { t.inbox("m1", b, "quarantined"); },
       R"({{"state":"error","devices":{0},"waitingOn":null,"problem":"Couldn't apply a change from Desk B","problems":["Couldn't apply a change from Desk B"],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
      {"failed", false,
       [](auto& t) {
         // The raw error must not reach the view: the expected problem is the general sentence,
         // with no trace of the codec text.
         t.opened = std::unexpected(std::string("sync: bad stored hlc: codec error"));
       },
       R"({{"state":"error","devices":[],"waitingOn":null,"problem":"Something went wrong with sync. Try again.","problems":["Something went wrong with sync. Try again."],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":{1},"pairing":{{"phase":"idle"}}}})"},
      {"stopped", true,
       [](auto& t) { t.state("stopped", "1"); }, R"({{"state":"stopped","devices":{0},"waitingOn":null,"problem":"Sync stopped because your computers disagree about which ones belong. Start again from this computer to fix it.","problems":["Sync stopped because your computers disagree about which ones belong. Start again from this computer to fix it."],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
      {"finishing setup", true, [](auto& t) { t.state("joining", "1"); },
       R"({{"state":"finishingSetup","devices":{0},"waitingOn":null,"problem":null,"problems":[],"notices":[],"held":0,"sending":null,"receivingFrom":null,"deviceName":"Desk A","pairing":{{"phase":"idle"}}}})"},
  };
  // Dumped as JSON, so the quotes and any escapes come with it and {1} stands bare in the expected
  // texts.
  const std::string own_name = nlohmann::json(device_name()).dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each has to undo the one before. This must come before
    // join(), which stores the group that the delete would remove.
    exec("DELETE FROM sync_state; DELETE FROM sync_inbox; DELETE FROM sync_outbox; "
         "DELETE FROM sync_owed; DELETE FROM sync_sent");
    // Holds live in the engine's memory, so deleting rows does not drop the one left by "waiting".
    engine->collector.holds.clear();
    // The "failed" case put an error here; without this line the cases after it would not get an
    // engine.
    opened = engine;
    if (c.in_group) join();
    c.setup(*this);
    // The expected text is chosen at run time, hence fmt::runtime. Both arguments are passed each
    // time, as fmt ignores one that the text does not use. Inserted text is not parsed again, so
    // the single braces in the devices are harmless.
    EXPECT_EQ(view_text(status()), fmt::format(fmt::runtime(c.golden), devices_json(), own_name));
  }
}

// The counts are the largest 64-bit and 32-bit unsigned values and must print in full, without
// turning negative. In the strings, quotes and the tab are escaped, while the ë stays as UTF-8
// because dump does not force ASCII by default. The device sets just an id and a kind, so the rest
// shows the defaults.
TEST(StatusViewJson, TheDisabledStateAndADeviceWithoutProfileAreWrittenAsTheyAre) {
  const SyncStatus status{
      .state = StatusState::Disabled,
      .devices = {{.id = "00112233445566778899aabbccddeeff", .kind = DeviceKind::Windows}},
      .held = 18446744073709551615u,
      .sending = SendingInfo{.count = 4294967295u, .to = "Ana \"2\""},
      .device_name = "Zoë's\tbox"};
  EXPECT_EQ(
      view_text(status),
      R"({"state":"disabled","devices":[{"id":"00112233445566778899aabbccddeeff","name":"","kind":"windows","isThisDevice":false,"finishingSetup":false,"addedBy":null,"addedByName":null}],"waitingOn":null,"problem":null,"problems":[],"notices":[],"held":18446744073709551615,"sending":{"count":4294967295,"to":"Ana \"2\""},"receivingFrom":null,"deviceName":"Zoë's\tbox","pairing":{"phase":"idle"}})");
}

TEST(StatusViewJson, ThePairingObjectCarriesOnlyItsPhasesKeysInOrder) {
  // The cast of -5 gives 18446744073709551611 as an unsigned value, and signed_ms turns it back
  // into -5.
  const std::vector<std::pair<PairingView, std::string>> cases = {
      {PairingView{}, R"({"phase":"idle"})"},
      {PairingView::connecting(), R"({"phase":"connecting"})"},
      {PairingView::offering("ABCD-2345", "123-456", 600000),
       R"({"phase":"offering","label":"ABCD-2345","code":"123-456","expiresAt":600000})"},
      // A time past the signed range shows with its minus sign.
      {PairingView::offering("L", "C", static_cast<std::uint64_t>(-5)),
       R"({"phase":"offering","label":"L","code":"C","expiresAt":-5})"},
      // The invitation's secret stays out of the status every listener hears.
      {PairingView::showing_qr(7), R"({"phase":"showingQr","expiresAt":7})"},
      {PairingView::awaiting_confirm("123456", "Desk B"),
       R"({"phase":"awaitingConfirm","fingerprint":"123456","other":"Desk B"})"},
      {PairingView::finishing(), R"({"phase":"finishing"})"},
      {PairingView::done(), R"({"phase":"done"})"},
      {PairingView::failed("Pairing didn't finish. Try again."),
       R"({"phase":"failed","message":"Pairing didn't finish. Try again."})"},
  };
  for (const auto& [view, golden] : cases) {
    SCOPED_TRACE(golden);
    EXPECT_EQ(pairing_json(view).dump(), golden);
    // Stray fields of another phase never show.
    PairingView cluttered = view;
    // A field is left alone in the phase that writes it. An offering view therefore gets a stray
    // message, a failed one a stray label, and the rest get both, with the same text expected each
    // time.
    if (view.phase != PairingPhase::Offering) cluttered.label = "x";
    if (view.phase != PairingPhase::Failed) cluttered.message = "x";
    EXPECT_EQ(pairing_json(cluttered).dump(), golden);
  }
}

// A text exactly as long as the split gets no trailing dash: "ABCD" at 4 stays whole, and "ABCDE"
// is the shortest that splits there.
TEST(GroupText, SplitsOnlyLongerTextsAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t split;
    std::string grouped;
  };
  // The literals with "é" are broken before "bc" because b and c are hex digits and would
  // otherwise be read as part of the \xA9 escape.
  const std::vector<Case> cases = {
      {"ABCD2345", 4, "ABCD-2345"},
      {"123456", 3, "123-456"},
      {"ABCDE", 4, "ABCD-E"},
      {"ABCD", 4, "ABCD"},
      {"ABC", 4, "ABC"},
      {"", 3, ""},
      // "é" is two bytes: byte 3 of "aéb…" lies inside no character, byte 2 does.
      {"a\xC3\xA9"
       "bc",
       3, "a\xC3\xA9-bc"},
      {"a\xC3\xA9"
       "bc",
       2,
       "a\xC3\xA9"
       "bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(group_text(c.text, c.split), c.grouped);
  }
}

} // namespace
} // namespace vorma::app::sync
