/*
 * Runs the device commands against a fake sound system, a fake shell and a settings store in a
 * temporary folder, and the listing commands also against a test PulseAudio server. The main
 * fixture registers the state and the audio holder on an application handle, and each command then
 * runs through a fresh `CommandContext`, as a front-end call would. Results are checked in several
 * places: the returned JSON, the settings snapshot, the settings file, the emitted events and the
 * captured log. The tests change the fake or the store between calls to reach the failure paths.
 */
#include "app/audio_capture/device_commands.h"

#include <gtest/gtest.h>

#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture {
namespace {

using settings::Settings;
using settings::SettingsStore;
using vorma::audio::DeviceInfo;
using vorma::audio::testing::fake_source;
using vorma::audio::testing::FakeAudioSystem;

// Builds an output with just the two fields the picker rows use; the rest keep their defaults.
DeviceInfo sink(std::string id, std::string description) {
  DeviceInfo d;
  d.id = std::move(id);
  d.description = std::move(description);
  return d;
}

class DeviceCommandsTest : public ::testing::Test {
protected:
  DeviceCommandsTest() {
    // Three microphones, of which "Stereo Mix" is the one the list hides unless `showAll` is set.
    audio->inputs = {
        fake_source("alsa_input.usb-Mic", "USB Mic", "microphone", "usb"),
        fake_source("stereo-mix", "Stereo Mix (Realtek Audio)", "microphone", "pci"),
        fake_source("alsa_input.pci", "Built-in Audio", "internal", "pci"),
    };
    audio->default_source = "alsa_input.pci";
    // One ordinary output, one without an id and one without a description. The default is the
    // undescribed one, so a single row shows both the substitute name and the default mark.
    audio->outputs = {sink("alsa_output.hdmi", "HDMI Output"), sink("", "No id"),
                      sink("alsa_output.analog", "")};
    audio->default_sink = "alsa_output.analog";

    state->settings = std::make_shared<SettingsStore>(dir.path() / "settings.json", Settings{});
    app.register_state(state);
    // The holder shares ownership of the fake, so a test can still change `audio` afterwards and
    // the next command sees it.
    app.manage(std::make_shared<AudioSystemHolder>(audio));
  }

  CommandResult run(CommandResult (*body)(CommandContext&), const std::string& name,
                    Json args = Json::object()) {
    // The name given here is the one that appears in argument error texts, so it has to be the
    // command's real name.
    CommandContext call(name, std::move(args), "main", app);
    return body(call);
  }
  CommandResult clear(Json selections) {
    return run(audio_clear_device_selection_command, "audio_clear_device_selection",
               {{"selections", std::move(selections)}});
  }
  // Starts from these stored choices (written straight into the store).
  void store_choices(std::optional<std::string> mic, std::optional<std::string> output_id,
                     std::optional<std::string> dictation = std::nullopt) {
    // Goes to the store directly and skips `commit_settings_change`, so preparing a case emits no
    // `settings:changed` event.
    auto change = state->settings->update_with([&](const Settings& current) {
      Settings next = current;
      next.selected_mic_device_uid = mic;
      next.selected_dictation_mic_device_uid = dictation;
      if (output_id)
        next.system_audio_output = settings::SystemAudioOutput{*output_id, "Speakers"};
      else
        next.system_audio_output.reset();
      return Result<Settings>(next);
    });
    // A failed assertion here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(change);
    // The update above may have written the file. Removing it means that a file found later was
    // written by the command under test.
    std::filesystem::remove(dir.path() / "settings.json");
  }
  // Takes a new snapshot on each call, so it shows the settings as they stand after the latest
  // change.
  std::shared_ptr<const Settings> now() const { return state->settings->snapshot(); }
  std::size_t changed_events() const {
    std::size_t n = 0;
    // Counts over the shell's whole life, so a test that runs several cases compares with an
    // earlier count.
    for (const auto& e : shell.emitted())
      n += e.event == "settings:changed";
    return n;
  }

  // Members are built in this order and destroyed in reverse. `app` is built from `shell` and
  // `runtime` and so must come after them, and the folder outlives the state whose store writes
  // into it. `logs` exists before the constructor body runs.
  vorma::testing::TempFolder dir;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<shell::testing::FakeWindow> main_window = shell.add_window("main");
  vorma::testing::LogCapture logs;
};

TEST_F(DeviceCommandsTest, InputListFiltersUnlessShowAllWithKeysInOrder) {
  auto rows =
      run(audio_list_input_devices_command, "audio_list_input_devices", {{"showAll", false}});
  ASSERT_TRUE(rows) << rows.error().message;
  // `deviceUid` carries the description, "USB Mic", while the source's own id goes to
  // `endpointId`. The comparison is on the dumped text, so a changed key order fails as well.
  EXPECT_EQ(rows->dump(), R"([{"deviceUid":"USB Mic","name":"USB Mic","isDefault":false,)"
                          R"("endpointId":"alsa_input.usb-Mic"},)"
                          R"({"deviceUid":"Built-in Audio","name":"Built-in Audio",)"
                          R"("isDefault":true,"endpointId":"alsa_input.pci"}])");

  auto all = run(audio_list_input_devices_command, "audio_list_input_devices", {{"showAll", true}});
  ASSERT_TRUE(all);
  // The hidden device returns at its place in the fake's order, index 1.
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1]["name"], "Stereo Mix (Realtek Audio)");
}

TEST_F(DeviceCommandsTest, InputListArgumentErrorsAndEnumerationFailure) {
  auto missing = run(audio_list_input_devices_command, "audio_list_input_devices");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "command audio_list_input_devices missing required key showAll");
  // The number 1 is not taken as true. Only the start of the message is compared, which leaves the
  // wording of the detail open.
  auto wrong = run(audio_list_input_devices_command, "audio_list_input_devices", {{"showAll", 1}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with("invalid args `showAll`")) << wrong.error().message;

  audio->fail_enumeration = true;
  auto empty =
      run(audio_list_input_devices_command, "audio_list_input_devices", {{"showAll", true}});
  // A failed enumeration is still a successful command; the picker just gets no rows.
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, OrderedJson::array());
}

TEST_F(DeviceCommandsTest, OutputListSkipsIdlessNamesUnknownAndMarksDefault) {
  auto rows = run(audio_list_output_devices_command, "audio_list_output_devices");
  ASSERT_TRUE(rows);
  // The output without an id is gone, and the undescribed one shows the substitute name.
  EXPECT_EQ(rows->dump(), R"([{"id":"alsa_output.hdmi","name":"HDMI Output","isDefault":false},)"
                          R"({"id":"alsa_output.analog","name":"Unknown output",)"
                          R"("isDefault":true}])");

  audio->default_sink.clear(); // no default: no row is the default
  for (const auto& row : list_output_devices(*audio))
    EXPECT_FALSE(row.is_default) << row.id;

  audio->fail_enumeration = true;
  auto failed = run(audio_list_output_devices_command, "audio_list_output_devices");
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, OrderedJson::array());
  // Level and target are matched along with the text. The count covers the successful listings
  // above too, so it also shows that they did not warn.
  std::size_t warnings = 0;
  for (const auto& line : logs.lines())
    warnings += line.message == "[outputs] render endpoints didn't enumerate" &&
                line.level == log::Level::Warn && line.target == "audio_capture::output_list";
  EXPECT_EQ(warnings, 1u);
}

TEST(DeviceCommandsNoAudioTest, WithoutASoundServerTheListsAreEmpty) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  vorma::testing::LogCapture logs;
  // A holder whose connection fails, and no holder at all.
  app.manage(std::make_shared<AudioSystemHolder>(
      []() -> Result<std::shared_ptr<vorma::audio::AudioSystem>> { return fail("refused"); }));
  CommandContext outputs("audio_list_output_devices", Json::object(), "main", app);
  EXPECT_EQ(*audio_list_output_devices_command(outputs), OrderedJson::array());
  // The warning does not include the connection error "refused", which goes to the debug line.
  EXPECT_TRUE(logs.contains("[outputs] no device enumerator"));

  AppHandle bare{shell, runtime};
  CommandContext inputs("audio_list_input_devices", Json{{"showAll", false}}, "main", bare);
  EXPECT_EQ(*audio_list_input_devices_command(inputs), OrderedJson::array());
}

TEST(AudioSystemHolderTest, RetriesAFailedConnectionAndKeepsTheFirstSuccess) {
  int calls = 0;
  auto system = std::make_shared<FakeAudioSystem>();
  // The return type is spelled out because the two returns have different types and both must
  // convert to the same `Result`.
  AudioSystemHolder holder([&]() -> Result<std::shared_ptr<vorma::audio::AudioSystem>> {
    if (++calls == 1) return fail("not yet");
    return std::shared_ptr<vorma::audio::AudioSystem>(system);
  });
  EXPECT_FALSE(holder.get());
  // The first `get` is the holder's and the second is the shared pointer's, so this compares
  // object addresses.
  EXPECT_EQ(holder.get()->get(), system.get());
  EXPECT_EQ(holder.get()->get(), system.get());
  // One failed call and one successful call; the third `get` used the stored system.
  EXPECT_EQ(calls, 2);
}

TEST_F(DeviceCommandsTest, ClearMatchesStoredChoicesExactlyPerChannel) {
  struct Case {
    const char* what;
    Json selections;
    // No value means that the choice must be gone after the command.
    std::optional<std::string> mic_after;
    std::optional<std::string> output_after;
  };
  const Case cases[] = {
      {"mic cleared, output kept", Json::array({{{"deviceUid", "X"}, {"channel", "mic"}}}),
       std::nullopt, "out-1"},
      {"other case changes nothing", Json::array({{{"deviceUid", "x"}, {"channel", "mic"}}}), "X",
       "out-1"},
      {"system matches the output id",
       Json::array({{{"deviceUid", "out-1"}, {"channel", "system"}, {"extra", 1}}}), "X",
       std::nullopt},
      {"the output's name plays no part",
       Json::array({{{"deviceUid", "Speakers"}, {"channel", "system"}}}), "X", "out-1"},
      {"a value on the other channel does not match",
       Json::array({{{"deviceUid", "X"}, {"channel", "system"}}}), "X", "out-1"},
      {"both",
       Json::array({{{"deviceUid", "out-1"}, {"channel", "system"}},
                    {{"deviceUid", "X"}, {"channel", "mic"}}}),
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case starts again from the same choices. Dictation gets the same "X" as the
    // microphone, so clearing by value alone, without regard to the field, would be noticed.
    store_choices("X", "out-1", "X");
    // Events from earlier cases are still in the shell, so each case measures its own increase.
    const std::size_t before = changed_events();
    auto answer = clear(c.selections);
    ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
    // Success is a JSON null, also when nothing matched.
    EXPECT_EQ(*answer, nullptr) << c.what;
    EXPECT_EQ(now()->selected_mic_device_uid, c.mic_after) << c.what;
    EXPECT_EQ(now()->system_audio_output ? std::optional(now()->system_audio_output->id)
                                         : std::nullopt,
              c.output_after)
        << c.what;
    // Dictation's own choice is never touched.
    EXPECT_EQ(now()->selected_dictation_mic_device_uid, "X") << c.what;
    // Written and broadcast also when nothing matched.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json")) << c.what;
    EXPECT_EQ(changed_events(), before + 1) << c.what;
  }
  // Comes from the last case. The system entry stands first because the text follows the order of
  // the argument, not of the channels.
  EXPECT_TRUE(logs.contains(
      R"(Clearing stale audio device selections: [StaleSelection { device_uid: "out-1", )"
      R"(channel: System }, StaleSelection { device_uid: "X", channel: Mic }])"));
}

TEST_F(DeviceCommandsTest, ClearWithNoSelectionsTouchesNothing) {
  store_choices("X", std::nullopt);
  auto answer = clear(Json::array());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, nullptr);
  // `store_choices` removed the file, so its absence shows that the command wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
  EXPECT_EQ(changed_events(), 0u);
  EXPECT_FALSE(logs.contains("Clearing stale"));
}

TEST_F(DeviceCommandsTest, ClearArgumentErrors) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::string prefix =
      "invalid args `selections` for command `audio_clear_device_selection`: ";
  // Only the first case fails while the argument is fetched, hence its text has no prefix. The
  // others pass as JSON and fail in `stale_selections_from_json`, whose detail is placed after the
  // prefix; even the plain string "X" gets that far.
  const Case cases[] = {
      {Json::object(), "command audio_clear_device_selection missing required key selections"},
      {{{"selections", Json::array({{{"deviceUid", "X"}, {"channel", "speaker"}}})}},
       prefix + "unknown variant `speaker`, expected `mic` or `system`"},
      {{{"selections", Json::array({{{"channel", "mic"}}})}}, prefix + "missing field `deviceUid`"},
      {{{"selections", Json::array({{{"deviceUid", "X"}}})}}, prefix + "missing field `channel`"},
      {{{"selections", Json::array({{{"deviceUid", 3}, {"channel", "mic"}}})}},
       prefix + "invalid type: number, expected a string"},
      {{{"selections", "X"}}, prefix + "invalid type: string, expected a sequence"},
  };
  store_choices("X", std::nullopt);
  for (const auto& c : cases) {
    // Built by hand because `clear` would supply the `selections` key that the first case leaves
    // out.
    CommandContext call("audio_clear_device_selection", c.args, "main", app);
    auto answer = audio_clear_device_selection_command(call);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error().message, c.error);
  }
  // Checked once after all cases: no rejected argument may change the stored choice or reach the
  // windows.
  EXPECT_EQ(now()->selected_mic_device_uid, "X");
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(DeviceCommandsTest, ClearThatCannotBeSavedStillAppliesAndSaysSo) {
  // settings.json's folder is a file: the write fails, the change applies.
  vorma::testing::write_file(dir.path() / "blocked", "not a folder");
  Settings first;
  first.selected_mic_device_uid = "X";
  // Replaces the store inside the state that is already registered, so both the command and `now`
  // use the new one.
  state->settings =
      std::make_shared<SettingsStore>(dir.path() / "blocked" / "settings.json", first);
  auto answer = clear(Json::array({{{"deviceUid", "X"}, {"channel", "mic"}}}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Couldn't save the change.");
  // The choice is cleared in memory in spite of the error answer.
  EXPECT_EQ(now()->selected_mic_device_uid, std::nullopt);
  EXPECT_TRUE(logs.contains("audio_clear_device_selection: persisting to settings failed: "));
  // The event is sent before the save error is returned, so the windows follow the setting that is
  // in force.
  EXPECT_EQ(changed_events(), 1u);
}

TEST(StaleSelectionTextTest, DebugFormQuotesTheUid) {
  // An empty list gives bare brackets. In the second case each quote and the backslash gain one
  // backslash, so `\c` is printed as `\\c`.
  EXPECT_EQ(debug_text({}), "[]");
  EXPECT_EQ(debug_text({{R"(a "b" \c)", CaptureChannel::Mic}}),
            R"([StaleSelection { device_uid: "a \"b\" \\c", channel: Mic }])");
}

// Against the test PulseAudio daemon.
class DeviceCommandsPulseTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = vorma::audio::testing::PulseTestEnv::find();
    // Skipping in `SetUp` also keeps the test body from running, so `env` is read only when a
    // server was found.
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    env = *found;
    // No connection is made yet; the first listing command opens it.
    app.manage(pulse_audio_holder());
  }
  vorma::audio::testing::PulseTestEnv env;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(DeviceCommandsPulseTest, ListsTheTestMicrophoneAndTheDefaultOutput) {
  CommandContext inputs("audio_list_input_devices", Json{{"showAll", false}}, "main", app);
  auto mics = audio_list_input_devices_command(inputs);
  ASSERT_TRUE(mics);
  // The checks inside the loop would all pass on an empty list, so the flag makes sure that the
  // expected row was really there.
  bool mic = false;
  for (const auto& row : *mics)
    if (row["endpointId"] == env.mic_source) {
      mic = true;
      EXPECT_EQ(row["name"], "Test Microphone");
      EXPECT_EQ(row["isDefault"], true);
    }
  EXPECT_TRUE(mic) << mics->dump();

  CommandContext outputs("audio_list_output_devices", Json::object(), "main", app);
  auto sinks = audio_list_output_devices_command(outputs);
  ASSERT_TRUE(sinks);
  bool speakers = false;
  for (const auto& row : *sinks)
    if (row["id"] == env.system_sink) {
      speakers = true;
      EXPECT_EQ(row["name"], "Test Speakers");
      EXPECT_EQ(row["isDefault"], true);
    } else {
      // Extra outputs on the server are accepted, but none of them may be marked as the default.
      EXPECT_EQ(row["isDefault"], false) << row.dump();
    }
  EXPECT_TRUE(speakers) << sinks->dump();
}

} // namespace
} // namespace vorma::app::audio_capture
