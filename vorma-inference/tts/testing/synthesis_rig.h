// The fixture voice pack loaded for synthesis tests, its error-path models,
// and a sink that keeps every frame it is given.
//
//   auto pack = load_fixture_pack();
//   FrameRecorder frames;
//   ASSERT_TRUE(synthesize(*pack, pack->voice, noise, "Hello.", frames.sink()));
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "vorma-inference/session.h"
#include "vorma-inference/tts/synthesis.h"
#include "vorma-inference/tts/testing/pack_fixture.h"
#include "vorma-inference/tts/voice_pack.h"

namespace vorma::inference::tts::testing {

inline InferenceResult<LoadedVoicePack> load_fixture_pack(std::string_view voice = "ash") {
  return load_voice_pack(fixture_pack_dir(), voice);
}

// One of the fixture's single-model variants ("mimi_decoder_short_frame.onnx").
inline InferenceResult<OnnxModel> fixture_variant(std::string_view file) {
  return build_session(voice_pack_session_options(), fixture_pack_variant(file));
}

// Keeps every frame; asks to stop once `stop_after` frames arrived (0: never).
struct FrameRecorder {
  explicit FrameRecorder(std::size_t stop_after_frames = 0) : stop_after(stop_after_frames) {}

  std::vector<std::vector<float>> frames;
  std::size_t stop_after = 0;

  FrameSink sink() {
    return [this](std::span<const float> frame) {
      frames.emplace_back(frame.begin(), frame.end());
      return stop_after != 0 && frames.size() >= stop_after;
    };
  }
  std::vector<float> samples() const {
    std::vector<float> all;
    for (const auto& frame : frames)
      all.insert(all.end(), frame.begin(), frame.end());
    return all;
  }
};

// The fixture decoder's tone amplitude in a frame: its largest sample (the
// 440 Hz tone at 24 kHz reaches its crest on the sample grid within a frame).
inline float peak(const std::vector<float>& frame) {
  float top = 0.0f;
  for (float v : frame)
    top = std::max(top, std::fabs(v));
  return top;
}

// The amplitude the fixture decoder gives a latent whose mean is `mean`.
inline double fixture_amplitude(double mean) { return 0.2 + 0.05 * std::tanh(mean); }

} // namespace vorma::inference::tts::testing
