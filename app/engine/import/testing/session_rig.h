// A rig for import sessions: a migrated library in an application state over
// a fake shell, settings on tier "v2", the fixture speech packs installed,
// the real recording control and MP3 encoder, and a model slot of its own
// (empty: every import loads a dedicated set). Audio is made by sox in the
// rig's folder; `run` feeds it through a block source of the test's own,
// the real decoder's stand-in.
//
//   class Imports : public testing::ImportSessionRig {};
//   TEST_F(Imports, ...) { auto ran = run(wav("a.wav", spoken_bursts(2))); EXPECT_EQ(ran, ...); }
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/audio/testing/audio_fixtures.h"
#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/commands/testing/command_fixture.h"
#include "app/download/installed_model_paths.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/import/session_run.h"
#include "app/engine/in_process/testing/engine_rig.h"
#include "app/engine/persistence/recording_control.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine::testing {

// 16 kHz samples through blocks of 0.1 s; optionally throws after `throw_after` blocks.
class SampleBlocks final : public ImportBlockSource {
public:
  explicit SampleBlocks(std::vector<float> samples, std::optional<int> throw_after = {})
      : samples_(std::move(samples)), throw_after_(throw_after) {}
  bool finished() const override { return at_ >= samples_.size(); }
  ImportDecoder::Next next_block() override {
    if (throw_after_ && blocks_ == *throw_after_) throw std::runtime_error("decoder blew up");
    if (finished()) return {ImportDecoder::Step::End, {}};
    const std::size_t n = std::min<std::size_t>(1600, samples_.size() - at_);
    std::vector<float> block(samples_.begin() + static_cast<std::ptrdiff_t>(at_),
                             samples_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    ++blocks_;
    return {ImportDecoder::Step::Block, std::move(block)};
  }

private:
  std::vector<float> samples_;
  std::optional<int> throw_after_;
  std::size_t at_ = 0;
  int blocks_ = 0;
};

// `bursts` times two seconds of voice and one of silence. The fixture packs
// read a plan from the audio's level (tests/fixtures/models_tdt.py): this
// level spells the token "▁t1000" in every 80 ms frame and is loud enough for
// the fixture voice activity model, so each burst becomes a line.
inline constexpr float kSpokenLevel = static_cast<float>((1000 + 1) * 5 + 1) / 65536.0f;
inline std::vector<float> spoken_bursts(int bursts) {
  std::vector<float> out;
  for (int i = 0; i < bursts; ++i) {
    out.insert(out.end(), 2 * 16000, kSpokenLevel);
    out.insert(out.end(), 16000, 0.0f);
  }
  return out;
}
inline std::vector<float> silence(double seconds) {
  return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f);
}

class SessionMp3Source final : public Mp3EncoderSource {
public:
  audio_capture::Mp3EncoderStarter starter() override {
    return audio_capture::mp3_encoder::mp3_encoder_starter();
  }
};

// A probe that answers yes from its `yes_from`-th question on (1 is the first).
inline ImportCancelProbe cancel_at(int yes_from) {
  auto asked = std::make_shared<int>(0);
  return [asked, yes_from] { return ++*asked >= yes_from; };
}

class ImportSessionRig : public commands::testing::LibraryCommandTest {
protected:
  using Json = nlohmann::json;

  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::default_settings());
    set_setting("asrModelVersion", "v2");
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->audio_dir = dir_.path() / "audio";
    state_->media_dir = dir_.path() / "media";
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    state_->downloads = build_download_manager(dir_.path() / "models");
    for (ModelKind kind : {ModelKind::Vad, ModelKind::Diarizer, ModelKind::Asr, ModelKind::Preview})
      install_fixture_pack(*state_->downloads, kind);
    app_.manage<RecordingControl>(std::make_shared<AppRecordingControl>(app_));
    app_.manage<Mp3EncoderSource>(std::make_shared<SessionMp3Source>());
    hooks_.lock_models = [this] { return models_.lock(); };
  }

  void set_setting(const char* key, Json value) {
    auto changed = state_->settings->update_settings(Json{{key, std::move(value)}});
    ASSERT_TRUE(changed) << changed.error().message;
  }

  // `samples` as a 16 kHz WAV file in the rig's folder.
  std::filesystem::path wav(const std::string& name, const std::vector<float>& samples) {
    const auto path = dir_.path() / "files" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(audio::testing::write_wav_with_sox(path, samples, 16000, 1));
    return path;
  }

  // The admission's claim on the recording session, as `decode_import_file` makes it.
  void claim(const std::string& meeting_id) {
    ASSERT_TRUE(session::begin_session_if_idle(*state_->session,
                                               session::StartRequest::for_import(meeting_id),
                                               session::StartProvenance::for_import()));
  }

  struct Run {
    ImportOutcome outcome;
    std::string meeting_id;
  };
  // The failed import the next `run` runs again, if any.
  std::optional<std::string> replaces_;

  // Admits and runs one import of `samples` (written to `path` too).
  Run run(const std::filesystem::path& path, std::vector<float> samples,
          std::optional<std::string> title = std::nullopt, ImportCancelProbe probe = {},
          std::optional<CompanionImport> companion = std::nullopt,
          std::optional<int> throw_after = std::nullopt) {
    const std::string id = companion ? companion->meeting_id : new_uuid_v4();
    claim(id);
    ImportFile file{
        .meeting_id = id,
        .request = ImportRequest{.path = path, .companion = companion, .replaces = replaces_},
        .model_paths =
            *inference::resolve_asr_variant(installed_model_paths(*state_->downloads), "v2"),
        .tier = "v2",
        .declared_ms = samples.size() / 16,
        .declared_rate = 16000};
    SampleBlocks blocks(std::move(samples), throw_after);
    const ImportOutcome outcome =
        run_import_file(app_, std::move(file), blocks, std::move(title), probe, hooks_);
    settle(id);
    return {outcome, id};
  }

  // Waits for the meeting's post-stop work and the tasks it queued.
  void settle(const std::string& meeting_id) {
    EXPECT_TRUE(state_->recording->post_stop.wait_until_free(
        meeting_id, std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    app::testing::drain(runtime_);
  }

  std::string meeting(const std::string& id, const char* columns) {
    return rows(std::string("SELECT ") + columns + " FROM meeting WHERE id = '" + id + "'");
  }
  std::filesystem::path folder(const std::string& id) { return state_->audio_dir / id; }

  // Events before this call are left out of `payloads` and `event_names`.
  void forget_events() { seen_ = shell_.emitted().size(); }
  std::vector<shell::testing::FakeShell::Emitted> emitted() {
    auto all = shell_.emitted();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())));
    return all;
  }

  // The payloads of `event`, in order; "engine:event" ones of `type` only.
  std::vector<Json> payloads(const std::string& event, const std::string& type = "") {
    std::vector<Json> out;
    for (const auto& e : emitted()) {
      if (e.event != event) continue;
      const Json payload = Json::parse(e.payload.dump());
      if (!type.empty() && payload.value("type", "") != type) continue;
      out.push_back(payload);
    }
    return out;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : emitted()) {
      const Json payload = Json::parse(e.payload.dump());
      out.push_back(e.event == "engine:event" ? e.event + " " + payload.value("type", "")
                                              : e.event);
    }
    return out;
  }

  bool active_import_left() {
    return app_.managed_or_make<ActiveImportSlot>()->lock()->has_value();
  }
  bool session_held() { return session::session_active_or_starting(*state_->session); }

  void mark_missing(ModelKind kind) {
    std::lock_guard lock(state_->downloads->state()->mutex);
    state_->downloads->state()->value.models[kind].status = PackStatus::Pending;
  }

  eng::ModelSetSlot models_;
  std::size_t seen_ = 0;
  ImportSessionHooks hooks_;
};

} // namespace vorma::app::engine::testing
