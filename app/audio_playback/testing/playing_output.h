// Plays what the fake output layer's players hold, as the audio thread would:
// `pump` reads the given number of frames from every unpaused player on a
// sink that is still open, moves its position and queue count as the real
// player does, and keeps what each player heard.
//
//   auto output = std::make_shared<PlayingOutput>();
//   PlaybackController controller(output->layer());
//   output->pump(16000);                 // one second at 16 kHz
//   output->fail_stream("device gone");  // the newest stream's error callback
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_playback/testing/fake_output.h"

namespace vorma::app::audio_playback::testing {

class PlayingOutput {
public:
  std::shared_ptr<FakeOutputLayer> layer() const { return layer_; }

  void set_device_present(bool present) {
    layer_->set_device(present ? std::optional<std::string>("fake-output") : std::nullopt);
  }
  // Streams opened so far, and those still open.
  std::size_t opened() const { return layer_->sink_count(); }
  std::size_t open_sinks() const {
    std::size_t open = 0;
    for (std::size_t i = 0; i < layer_->sink_count(); ++i)
      open += !layer_->sink(i)->dropped();
    return open;
  }
  void fail_stream(const std::string& error) { layer_->last_sink()->fail_stream(error); }

  void pump(std::size_t frames) {
    for (std::size_t s = 0; s < layer_->sink_count(); ++s) {
      auto sink = layer_->sink(s);
      if (sink->dropped()) continue;
      for (std::size_t p = 0; p < sink->player_count(); ++p)
        play(sink->player(p), frames);
    }
  }

  // The first channel of every frame the newest player heard.
  const std::vector<float>& heard() {
    return cursors_[layer_->last_sink()->last_player().get()].heard;
  }

private:
  struct Cursor {
    std::size_t next_sound = 0;
    std::unique_ptr<Sound> current;
    std::uint64_t frames = 0;
    std::vector<float> heard;
  };

  void play(const std::shared_ptr<FakePlayerState>& player, std::size_t frames) {
    Cursor& cursor = cursors_[player.get()];
    while (frames > 0 && !player->paused() && !player->dropped()) {
      if (!cursor.current) {
        if (cursor.next_sound >= player->appended()) return;
        cursor.current = player->take_sound(cursor.next_sound++);
        cursor.frames = 0;
        if (!cursor.current) continue;
      }
      Sound& sound = *cursor.current;
      const std::size_t channels = std::max<std::size_t>(sound.channels(), 1);
      std::vector<float> block(std::min<std::size_t>(frames, 4096) * channels);
      const std::size_t got = sound.read(block);
      if (got == 0) {
        cursor.current.reset();
        player->set_queued(player->queued() > 0 ? player->queued() - 1 : 0);
        continue;
      }
      for (std::size_t f = 0; f < got; ++f)
        cursor.heard.push_back(block[f * channels]);
      cursor.frames += got;
      frames -= got;
      player->set_position(static_cast<double>(cursor.frames) / sound.sample_rate());
    }
  }

  std::shared_ptr<FakeOutputLayer> layer_ = std::make_shared<FakeOutputLayer>();
  std::map<const FakePlayerState*, Cursor> cursors_;
};

} // namespace vorma::app::audio_playback::testing
