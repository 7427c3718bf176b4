// The sync commands over a scripted sync service: arguments, results, and
// the sentences failures become.
#include "app/sync/commands/sync_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/testing/command_fixture.h"
#include "app/sync/commands/sync_error_text.h"
#include "app/sync/engine/desktop_secret.h"
#include "app/sync/real/sync_service.h"

namespace vorma::app::sync {
namespace {

// Answers every operation with `failure` (none: success) and records the calls.
class ScriptedSyncService final : public SyncService {
public:
  // In call order, each entry made of a verb and its arguments. Tests compare the whole vector, so
  // an extra call fails them just as a missing one does.
  std::vector<std::string> calls;
  std::optional<std::string> failure;
  // Makes answer() throw instead of returning. It is tested before `failure`, so it wins when both
  // are set.
  bool throws = false;

  void start(std::shared_ptr<SyncListener>) override {}
  void kick() override {}
  void nudge() override {}
  Status join(std::string_view label, std::string_view code, std::string_view name) override {
    return answer("join " + std::string(label) + " " + std::string(code) + " " + std::string(name));
  }
  Status confirm_pairing() override { return answer("confirm"); }
  // Has no result to script, so it is recorded directly and ignores `failure` and `throws`.
  void cancel_pairing() override { calls.emplace_back("cancel"); }
  PairingView pairing_view() const override { return {}; }
  Status turn_on(std::string_view name) override { return answer("turn_on " + std::string(name)); }
  // Bypasses answer() as well: a scripted failure or throw leaves the status unaffected.
  nlohmann::ordered_json status() override {
    calls.emplace_back("status");
    return {{"state", "off"}};
  }
  Status notices_seen() override { return answer("notices_seen"); }
  Status remove_device(std::string_view id) override { return answer("remove " + std::string(id)); }
  Status reset() override { return answer("reset"); }
  Status leave() override { return answer("leave"); }
  Status resend_meeting(std::string_view id) override {
    return answer("resend " + std::string(id));
  }
  std::expected<DesktopOffer, std::string> offer_pairing() override {
    // answer() records the call and decides the outcome; its message is then repacked as the plain
    // string that an offer's error type carries.
    if (auto refused = answer("offer"); !refused) return std::unexpected(refused.error().message);
    // Fixed values that the results table further down expects again under the JSON keys label,
    // code and expiresAt.
    return DesktopOffer{.label = "ABCD-2345", .code = "000-005", .expires_at = 42};
  }
  std::expected<PhoneOffer, std::string> offer_phone_pairing() override {
    if (auto refused = answer("offer phone"); !refused)
      return std::unexpected(refused.error().message);
    // The expiry differs from the desktop offer's 42, so a command that asked for the wrong kind
    // of offer would show.
    return PhoneOffer{.qr_svg = "<svg/>", .payload = "{}", .expires_at = 43};
  }
  std::optional<std::string> meeting_synced_from(std::string_view) override { return {}; }
  std::map<std::string, std::string> dictations_synced_from(std::span<const std::string>) override {
    return {};
  }
  std::optional<SyncFingerprint> sync_fingerprint() override { return {}; }
  void shutdown() override {}

private:
  // Records the call before deciding the outcome, so operations that fail or throw still appear in
  // `calls`.
  Status answer(std::string call) {
    calls.push_back(std::move(call));
    if (throws) throw std::runtime_error("boom");
    if (failure) return fail(*failure);
    return {};
  }
};

class SyncCommandsTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // The base class has to run first, because the service is hung on the state it provides.
    LibraryCommandTest::SetUp();
    state_->sync = service;
  }
  // Created with the fixture object, so it exists before SetUp runs. The state shares it, while
  // the test keeps the concrete type to script failures and read the calls.
  std::shared_ptr<ScriptedSyncService> service = std::make_shared<ScriptedSyncService>();
};

TEST(TranslateSyncError, UserSentencesPassAndEverythingElseIsHidden) {
  // A string copy of the constant, because the table below stores its texts as std::string.
  const std::string kKeyring(kKeyringUnreachableText);
  // Matching is exact: a lower-case first letter or a missing full stop is enough to turn a known
  // sentence into an internal text, which is then hidden. Keyring failures are recognised behind
  // their "sync: read device key: " style of prefix, and the keyring sentence itself passes
  // through unchanged.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"sync: not on", "Sync isn't on."},
      {"sync: already on", "Sync is already on."},
      {"That meeting is still recording.", "That meeting is still recording."},
      {"Couldn't reach the sync server. Try again.", "Couldn't reach the sync server. Try again."},
      {"You can sync up to 16 devices. Remove one to add another.",
       "You can sync up to 16 devices. Remove one to add another."},
      {"sync: no group", "Something went wrong with sync. Try again."},
      {"that meeting is still recording.", "Something went wrong with sync. Try again."},
      {"That meeting is still recording", "Something went wrong with sync. Try again."},
      {"sync: command failed: boom", "Something went wrong with sync. Try again."},
      // The keyring's own failures say where the fault is; an unreadable entry does not.
      {"sync: read device key: Keyring read failed for device: no bus", kKeyring},
      {"sync: write device key: Keyring write failed for device: locked", kKeyring},
      {"sync: delete device key: Keyring delete failed for device: no bus", kKeyring},
      {kKeyring, kKeyring},
      {"sync: stored device key unreadable: codec error",
       "Something went wrong with sync. Try again."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(translate_sync_error(c.text), c.shown) << c.text;
}

TEST_F(SyncCommandsTest, CommandsAnswerTheirResultsAndRunOneOperationEach) {
  // `call` is the one entry the service must have recorded; null means that the command must
  // answer without reaching the service at all. sync_turn_on and sync_enable expect the same call
  // but different answers. The join label keeps its lower case and its space, which shows that the
  // command passes it on as typed.
  const struct {
    const char* name;
    Json args;
    CommandResult (*body)(CommandContext&);
    OrderedJson answer;
    const char* call;
  } cases[] = {
      {"sync_available", Json::object(), sync_available_command, OrderedJson(true), nullptr},
      {"sync_status", Json::object(), sync_status_command, OrderedJson{{"state", "off"}}, "status"},
      {"sync_notices_seen", Json::object(), sync_notices_seen_command, OrderedJson(nullptr),
       "notices_seen"},
      {"sync_cancel_pairing", Json::object(), sync_cancel_pairing_command, OrderedJson(nullptr),
       "cancel"},
      {"sync_confirm_pairing", Json::object(), sync_confirm_pairing_command, OrderedJson(nullptr),
       "confirm"},
      {"sync_join", Json{{"label", "abcd 2345"}, {"code", "123456"}, {"deviceName", "B"}},
       sync_join_command, OrderedJson(nullptr), "join abcd 2345 123456 B"},
      {"sync_turn_on", Json{{"deviceName", "A"}}, sync_turn_on_command, OrderedJson("started"),
       "turn_on A"},
      {"sync_enable", Json{{"deviceName", "A"}}, sync_enable_command, OrderedJson(nullptr),
       "turn_on A"},
      {"sync_resend_meeting", Json{{"meetingId", "m1"}}, sync_resend_meeting_command,
       OrderedJson(nullptr), "resend m1"},
      {"sync_remove_device", Json{{"id", "d1"}}, sync_remove_device_command, OrderedJson(nullptr),
       "remove d1"},
      {"sync_reset", Json::object(), sync_reset_command, OrderedJson(nullptr), "reset"},
      {"sync_leave", Json::object(), sync_leave_command, OrderedJson(nullptr), "leave"},
      {"sync_start_pairing", Json::object(), sync_start_pairing_command,
       OrderedJson::parse(R"({"label":"ABCD-2345","code":"000-005","expiresAt":42})"), "offer"},
      {"sync_start_phone_pairing", Json::object(), sync_start_phone_pairing_command,
       OrderedJson::parse(R"({"qrSvg":"<svg/>","payload":"{}","expiresAt":43})"), "offer phone"},
  };
  for (const auto& c : cases) {
    // All cases share one service, so its record is emptied before each; otherwise earlier calls
    // would pile up in the comparison below.
    service->calls.clear();
    auto answered = call(c.name, c.args, c.body);
    ASSERT_TRUE(answered) << c.name << ": " << answered.error().message;
    // Comparing the dumped text instead of the values makes a changed key order fail.
    EXPECT_EQ(answered->dump(), c.answer.dump()) << c.name; // keys in their order
    // A case without a call expects an empty vector, not one holding an empty string.
    EXPECT_EQ(service->calls,
              c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
        << c.name;
  }
}

TEST_F(SyncCommandsTest, AMissingArgumentIsNamedAndRunsNothing) {
  // label and code are present, so the message has to name deviceName, the last argument read.
  auto no_name = call("sync_join", Json{{"label", "l"}, {"code", "c"}}, sync_join_command);
  ASSERT_FALSE(no_name);
  EXPECT_NE(no_name.error().message.find("deviceName"), std::string::npos)
      << no_name.error().message;
  // With nothing given, decoding stops at label, the first argument read, and the message names
  // that one.
  auto nothing = call("sync_join", Json::object(), sync_join_command);
  ASSERT_FALSE(nothing);
  EXPECT_NE(nothing.error().message.find("label"), std::string::npos) << nothing.error().message;
  // Neither call cleared the record, so this covers both of them.
  EXPECT_TRUE(service->calls.empty());
}

TEST_F(SyncCommandsTest, FailuresReachThePageAsSentences) {
  // The first row is rewritten, the second passes as it is and the third is hidden. The last has
  // no failure text but throws, which must end in the same generic sentence instead of escaping
  // the command.
  const struct {
    std::optional<std::string> failure;
    bool throws;
    std::string shown;
  } cases[] = {
      {"sync: not on", false, "Sync isn't on."},
      {"That meeting is still recording.", false, "That meeting is still recording."},
      {"sync: queue record failed: disk I/O error", false,
       "Something went wrong with sync. Try again."},
      {std::nullopt, true, "Something went wrong with sync. Try again."},
  };
  // Each case goes through two commands because the failure takes two routes: resend_meeting
  // returns the service's Status directly, while an offer's string error is wrapped again inside
  // the command's lambda.
  for (const auto& c : cases) {
    // Both settings are assigned for every case, so nothing is left over from the one before.
    service->failure = c.failure;
    service->throws = c.throws;
    auto answered =
        call("sync_resend_meeting", Json{{"meetingId", "m1"}}, sync_resend_meeting_command);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().message, c.shown);
    auto offered = call("sync_start_pairing", Json::object(), sync_start_pairing_command);
    ASSERT_FALSE(offered);
    EXPECT_EQ(offered.error().message, c.shown);
  }
}

} // namespace
} // namespace vorma::app::sync
