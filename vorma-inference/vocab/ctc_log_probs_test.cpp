/*
 * Checks the log-probability code at three levels: real fixture models fed with audio that encodes
 * a known token plan, the windowed run driven by a scripted pass, and the output reader given
 * hand-built tensors. The fixture tests compare decoded tokens with the plan, or stitched rows
 * with a single pass. The scripted pass writes each row's global frame and window start into the
 * matrix, so the stitched result itself shows which window supplied each frame.
 */
#include "vorma-inference/vocab/ctc_log_probs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference::vocab {
namespace {

using testing::fixture_model;

// The last of the fixture's 16 tokens, matching the windowed run, which reads the blank from the
// end of each row.
constexpr std::size_t kBlank = 15;

// Audio that spells `plan` (one entry per 80 ms frame: a token id, or kBlank).
std::vector<float> spell(const std::vector<std::size_t>& plan) {
  std::vector<float> audio;
  for (std::size_t id : plan) {
    // Ids are shifted by one so that token 0 (1/64) differs from the blank. The blank is plain
    // zero, the same value that fills a fixed window. Token 3 becomes 4/64 = 0.0625.
    const float code = id == kBlank ? 0.0f : static_cast<float>(id + 1) / 64.0f;
    audio.insert(audio.end(), kCtcSamplesPerFrame, code);
  }
  return audio;
}

std::vector<std::size_t> best_tokens(const CtcLogProbs& lp) {
  std::vector<std::size_t> out;
  for (std::size_t f = 0; f < lp.frames; ++f) {
    auto row = lp.row(f);
    // On equal values the lowest token id wins, as max_element returns the first maximum.
    out.push_back(static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin()));
  }
  return out;
}

struct Bundle {
  OnnxModel mel;
  OnnxModel encoder;
  CtcShape shape;
};

Bundle load_pack(std::string_view pack) {
  auto mel = load_model({}, fixture_model(std::string(pack) + "/mel_spectrogram.int8.onnx"));
  auto encoder = load_model({}, fixture_model(std::string(pack) + "/audio_encoder.int8.onnx"));
  EXPECT_TRUE(mel.has_value() && encoder.has_value());
  CtcShape shape = new_ctc_batch_shape(*mel, *encoder);
  return {*mel, *encoder, shape};
}

// A pseudo-random plan with runs of blanks, as speech gives.
std::vector<std::size_t> long_plan(std::size_t frames) {
  std::vector<std::size_t> plan;
  // The fixed seed makes the plan the same on every run, and unsigned overflow wraps by
  // definition. A token is a blank when the upper state bits divide by 3, otherwise an id from 0
  // to 14.
  unsigned state = 12345;
  for (std::size_t f = 0; f < frames; ++f) {
    state = state * 1103515245u + 12345u;
    plan.push_back((state >> 16) % 3 == 0 ? kBlank : (state >> 8) % 15);
  }
  return plan;
}

TEST(CtcLogProbs, FixtureSpellsItsPlanWithTheBlankLast) {
  Bundle b = load_pack("ctc");
  EXPECT_TRUE(b.shape.encoder_dynamic);
  EXPECT_FALSE(b.shape.window_fixed);
  EXPECT_EQ(b.shape.window_samples, 240000u);
  const std::vector<std::size_t> plan{kBlank, 11, 12, 14, kBlank, kBlank, 3};
  auto lp = ctc_log_probs(b.mel, b.encoder, spell(plan), b.shape);
  ASSERT_TRUE(lp.has_value()) << lp.error().message;
  EXPECT_EQ(lp->vocab_size, 16u);
  // The encoder pads to a bucket of 100 mel frames; `encoded_length` trims it.
  EXPECT_EQ(lp->frames, plan.size());
  EXPECT_EQ(best_tokens(*lp), plan);
  // The matrix holds natural logarithms, so exp brings the blank of frame 0 back to a probability
  // near 1.
  EXPECT_NEAR(std::exp(lp->row(0)[kBlank]), 1.0, 1e-3);
}

TEST(CtcLogProbs, FixedWindowZeroFillsShortAudioAndCountsOnlyTheRealSamples) {
  Bundle b = load_pack("ctc_fixed");
  ASSERT_TRUE(b.shape.window_fixed);
  EXPECT_EQ(b.shape.window_samples, 48000u);
  // Three frames are 3840 samples, zero-filled to 48000. Exactly three tokens may come back; more
  // would mean that the filling was counted as audio.
  auto lp = ctc_log_probs(b.mel, b.encoder, spell({4, 5, kBlank}), b.shape);
  ASSERT_TRUE(lp.has_value()) << lp.error().message;
  EXPECT_EQ(best_tokens(*lp), (std::vector<std::size_t>{4, 5, kBlank}));

  // No samples: one pass over 48000 zeros with "audio_length" 0.
  auto empty = ctc_log_probs_windowed(b.mel, b.encoder, {}, b.shape);
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_EQ(empty->frames, 0u);
}

TEST(CtcLogProbs, ARunFailurePassesItsTextOn) {
  Bundle b = load_pack("ctc");
  // The mel model in the encoder's place: it has no "mel" input.
  auto lp = ctc_log_probs(b.mel, b.mel, spell({1, 2}), b.shape);
  ASSERT_FALSE(lp.has_value());
  // The prefix comes from the error's display text, which `ctc_log_probs` wraps as its own
  // message.
  EXPECT_TRUE(lp.error().message.starts_with("invalid input: ")) << lp.error().message;
}

// Long audio, stitched, equals one pass over the whole of it: no frame lost or
// doubled at any seam, for the default dynamic window and a fixed small one.
TEST(CtcLogProbsWindowed, StitchedFramesEqualOnePassOverTheWholeAudio) {
  for (std::string_view pack : {"ctc", "ctc_fixed"}) {
    SCOPED_TRACE(pack);
    Bundle b = load_pack(pack);
    // Both lengths force several seams: 600 frames take 4 windows with a hop of 162 frames, and
    // 170 frames take 12 windows with a hop of 12.
    const auto plan = long_plan(pack == "ctc" ? 600 : 170); // 48 s / 13.6 s
    auto audio = spell(plan);
    // Leaves 580 samples in the last frame, which must still count as a frame in both runs.
    audio.resize(audio.size() - 700); // the last frame is partial
    auto stitched = ctc_log_probs_windowed(b.mel, b.encoder, audio, b.shape);
    ASSERT_TRUE(stitched.has_value()) << stitched.error().message;

    // The reference is the dynamic pack even when the fixed one is under test, because a single
    // pass over the whole audio needs a mel model without a fixed input length.
    Bundle whole = load_pack("ctc");
    CtcShape unlimited = whole.shape;
    unlimited.window_samples = audio.size();
    auto direct = ctc_log_probs(whole.mel, whole.encoder, audio, unlimited);
    ASSERT_TRUE(direct.has_value()) << direct.error().message;
    ASSERT_EQ(direct->frames, plan.size());
    EXPECT_EQ(stitched->frames, direct->frames);
    // Compares floats exactly, so a row must not depend on which window it was computed in.
    EXPECT_EQ(stitched->values, direct->values);
  }
}

// A stand-in for the models: frame j of a window starting at sample s reports
// [global frame, s, blank log-probability of that global frame].
struct ScriptedPass {
  std::vector<std::pair<std::size_t, std::size_t>> windows; // (start sample, length)
  std::function<float(std::size_t)> blank = [](std::size_t) { return -1.0f; };
  // Rounds up, so a partial frame counts: 32641 samples give 26 frames.
  std::function<std::size_t(std::size_t, std::size_t)> frames_of =
      [](std::size_t, std::size_t length) { return (length + 1279) / 1280; };

  CtcWindowPass pass() {
    // The callback holds `this`, so the script object must outlive the run and must not be moved
    // during it.
    return [this](std::span<const float> window) -> vorma::Result<CtcLogProbs> {
      // Works only with audio from `counting`, where the first sample of a window is its start
      // index. Floats hold whole numbers exactly up to 16777216, far above the lengths used here.
      const std::size_t start = window.empty() ? 0 : static_cast<std::size_t>(window[0]);
      windows.emplace_back(start, window.size());
      // The window was recorded just above, so size() - 1 is its zero-based index. Three columns
      // are needed, with the blank last, where the seam search looks for it.
      CtcLogProbs lp{frames_of(windows.size() - 1, window.size()), 3, {}};
      for (std::size_t j = 0; j < lp.frames; ++j) {
        const std::size_t global = start / 1280 + j;
        lp.values.insert(lp.values.end(),
                         {static_cast<float>(global), static_cast<float>(start), blank(global)});
      }
      return lp;
    };
  }
};

// Each sample holds its own index, so a window knows where it starts.
std::vector<float> counting(std::size_t n) {
  std::vector<float> audio(n);
  for (std::size_t i = 0; i < n; ++i)
    audio[i] = static_cast<float>(i);
  return audio;
}

std::vector<float> column(const CtcLogProbs& lp, std::size_t c) {
  std::vector<float> out;
  for (std::size_t f = 0; f < lp.frames; ++f)
    out.push_back(lp.row(f)[c]);
  return out;
}

TEST(CtcWindowedRun, WindowsOfTheDefaultLength) {
  struct Case {
    std::size_t n;
    std::vector<std::pair<std::size_t, std::size_t>> windows;
  };
  const Case cases[] = {
      {240000, {{0, 240000}}},
      {240001, {{0, 240000}, {207360, 32641}}},
      {500000, {{0, 240000}, {207360, 240000}, {414720, 85280}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    ScriptedPass script;
    // The default blank is -1 for every frame, so each search ties and keeps offset 0; the seams
    // fall exactly on the hop.
    auto lp = ctc_windowed_run(counting(c.n), 240000, script.pass());
    ASSERT_TRUE(lp.has_value());
    EXPECT_EQ(script.windows, c.windows);
    // Every frame once, in order.
    std::vector<float> expected;
    for (std::size_t f = 0; f < (c.n + 1279) / 1280; ++f)
      expected.push_back(static_cast<float>(f));
    EXPECT_EQ(column(*lp, 0), expected);
  }
}

TEST(CtcWindowedRun, SmallestWindows) {
  ScriptedPass script;
  // One sample below the smallest window that can be stitched. The refusal must come before any
  // pass, hence the empty window list.
  auto too_small = ctc_windowed_run(counting(40000), 33279, script.pass());
  ASSERT_FALSE(too_small.has_value());
  EXPECT_EQ(too_small.error().message, "CTC trace window too small to stitch: 33279 samples");
  EXPECT_TRUE(script.windows.empty());

  // The same length fits one window without stitching.
  EXPECT_TRUE(ctc_windowed_run(counting(33279), 33279, script.pass()).has_value());

  ScriptedPass one_frame_hop;
  // The hop here is (33280 - 32000) / 1280 = 1 frame, so windows start at 0, 1280 and 2560. The
  // first two add one frame each and the last adds its 26, which makes 28.
  auto lp = ctc_windowed_run(counting(33280 + 2560), 33280, one_frame_hop.pass());
  ASSERT_TRUE(lp.has_value());
  ASSERT_EQ(one_frame_hop.windows.size(), 3u);
  EXPECT_EQ(one_frame_hop.windows[1].first, 1280u);
  EXPECT_EQ(one_frame_hop.windows[2].first, 2560u);
  EXPECT_EQ(lp->frames, 28u);
}

TEST(CtcWindowedRun, SeamFallsOnTheFirstFrameOfGreatestBlank) {
  // Window 0 examines global frames 162..186: the greatest blank at 169.
  // Window 1 (frames 162..) examines 324..348: a tie at 344 and 346 keeps 344.
  ScriptedPass script;
  // Frame 170 is nearly as good as 169 and comes later, so it must not replace it.
  script.blank = [](std::size_t global) {
    if (global == 169 || global == 344 || global == 346) return -0.1f;
    if (global == 170) return -0.2f;
    return -5.0f;
  };
  auto lp = ctc_windowed_run(counting(500000), 240000, script.pass());
  ASSERT_TRUE(lp.has_value());
  ASSERT_EQ(lp->frames, 391u);
  const auto origin = column(*lp, 1);
  // The start column shows the owner of each frame. Window 0 supplies 0..168, window 1 begins at
  // its row 7 (162 + 7 = 169), and window 2 at its row 20 (324 + 20 = 344).
  EXPECT_EQ(origin[168], 0.0f);
  EXPECT_EQ(origin[169], 207360.0f);
  EXPECT_EQ(origin[343], 207360.0f);
  EXPECT_EQ(origin[344], 414720.0f);
  EXPECT_EQ(origin[390], 414720.0f);
}

TEST(CtcWindowedRun, AShortWindowIsWarnedAboutAndTakenWhole) {
  // Created before the run so that it is in place when the messages are logged.
  vorma::testing::LogCapture logs;
  ScriptedPass script;
  // The first window yields 100 frames (no more than the hop of 162).
  script.frames_of = [](std::size_t index, std::size_t length) {
    return index == 0 ? std::size_t{100} : (length + 1279) / 1280;
  };
  auto lp = ctc_windowed_run(counting(300000), 240000, script.pass());
  ASSERT_TRUE(lp.has_value());
  EXPECT_TRUE(logs.contains("[vocab] CTC window produced 100 rows; need 187 \u2014 stitched frame "
                            "clock may skew past this seam"));
  // Frames 0..99 of window 0, then window 1 from its frame 12 (global 174).
  const auto frames = column(*lp, 0);
  // Window 1 covers global frames 162..234. No frame of window 0 could be examined, so the default
  // offset 12 applies and 61 frames follow the first 100; global frames 100..173 are absent from
  // the result.
  ASSERT_EQ(frames.size(), 100u + (235u - 174u));
  EXPECT_EQ(frames[99], 99.0f);
  EXPECT_EQ(frames[100], 174.0f);
  EXPECT_TRUE(logs.contains("[vocab] CTC windowed inference: stitched 300000 samples into 161 "
                            "frame(s)"));
}

TEST(CtcWindowedRun, AWindowErrorEndsTheRun) {
  std::size_t calls = 0;
  auto lp = ctc_windowed_run(counting(500000), 240000,
                             [&](std::span<const float>) -> vorma::Result<CtcLogProbs> {
                               if (++calls == 2) return vorma::fail("prediction failed: boom");
                               // 200 rows exceed the 187 that a window of this length needs, so
                               // the first pass is stitched normally and only the second call
                               // fails. A full run would make three calls.
                               return CtcLogProbs{200, 1, std::vector<float>(200, 0.0f)};
                             });
  ASSERT_FALSE(lp.has_value());
  EXPECT_EQ(lp.error().message, "prediction failed: boom");
  EXPECT_EQ(calls, 2u);
}

NamedTensors encoder_outputs(Tensor log_probs, Tensor encoded_length) {
  NamedTensors out;
  insert_input(out, "ctc_log_probs", std::move(log_probs));
  insert_input(out, "encoded_length", std::move(encoded_length));
  return out;
}

TEST(ReadCtcLogProbs, ShapesLengthsAndErrors) {
  // 94 frames of 2 tokens, exactly the number of values that the shape {1, 94, 2} calls for.
  const std::vector<float> v94x2(188, -1.0f);
  struct Case {
    const char* name;
    NamedTensors outputs;
    std::size_t frames; // when it succeeds
    std::string error;  // else
  };
  std::vector<Case> cases;
  cases.push_back({"i32 length trims",
                   encoder_outputs(Tensor::f32({1, 94, 2}, v94x2), Tensor::i32({1}, {90})), 90,
                   ""});
  cases.push_back({"i64 length is ignored",
                   encoder_outputs(Tensor::f32({1, 94, 2}, v94x2), Tensor::i64({1}, {90})), 94,
                   ""});
  cases.push_back({"negative length is ignored",
                   encoder_outputs(Tensor::f32({1, 94, 2}, v94x2), Tensor::i32({1}, {-3})), 94,
                   ""});
  cases.push_back({"longer length changes nothing",
                   encoder_outputs(Tensor::f32({1, 94, 2}, v94x2), Tensor::i32({1}, {500})), 94,
                   ""});
  cases.push_back(
      {"two dimensions",
       encoder_outputs(Tensor::f32({1, 94}, std::vector<float>(94)), Tensor::i32({1}, {94})), 0,
       "ctc_log_probs expected 3D [batch, T, V], got shape [1, 94]"});
  // The shape is valid here, so the run gets past the dimension check and fails on the element
  // type.
  cases.push_back({"not f32",
                   encoder_outputs(Tensor::i64({1, 2, 2}, {0, 0, 0, 0}), Tensor::i32({1}, {2})), 0,
                   "ctc_log_probs must be f32"});
  // The length of 94 trims nothing, so 94 * 2 = 188 values are needed and only 100 are there.
  cases.push_back(
      {"fewer values than the shape",
       encoder_outputs(Tensor::f32({1, 94, 2}, std::vector<float>(100)), Tensor::i32({1}, {94})), 0,
       "ctc_log_probs holds 100 values, fewer than its 94 frames of 2 tokens"});
  // The helper fills in both outputs, so the two cases with one missing are built by hand.
  NamedTensors no_lengths;
  insert_input(no_lengths, "ctc_log_probs", Tensor::f32({1, 94, 2}, v94x2));
  cases.push_back(
      {"no encoded_length", std::move(no_lengths), 0, "encoder output missing 'encoded_length'"});
  NamedTensors nothing;
  insert_input(nothing, "encoded_length", Tensor::i32({1}, {1}));
  cases.push_back(
      {"no ctc_log_probs", std::move(nothing), 0, "encoder output missing 'ctc_log_probs'"});

  // The loop variable is not const because `read_ctc_log_probs` takes the tensors out of the map
  // it is given.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lp = read_ctc_log_probs(c.outputs);
    // An empty error text marks a case that must succeed; `frames` is compared only then.
    if (c.error.empty()) {
      ASSERT_TRUE(lp.has_value()) << lp.error().message;
      EXPECT_EQ(lp->frames, c.frames);
      EXPECT_EQ(lp->vocab_size, 2u);
      EXPECT_EQ(lp->values.size(), c.frames * 2);
    } else {
      ASSERT_FALSE(lp.has_value());
      EXPECT_EQ(lp.error().message, c.error);
    }
  }
}

TEST(WindowedCtcLogProbsFn, FeedsTheFastTiersBatchModel) {
  Bundle b = load_pack("ctc");
  CtcBatchModel model = new_ctc_batch_model(b.mel, b.encoder, {});
  model.log_probs = windowed_ctc_log_probs_fn();
  // The model is passed to its own hook, which reads the two models and the shape from that
  // argument.
  auto lp = model.log_probs(model, spell({11, 12, 14}));
  ASSERT_TRUE(lp.has_value()) << lp.error().message;
  EXPECT_EQ(best_tokens(*lp), (std::vector<std::size_t>{11, 12, 14}));
}

} // namespace
} // namespace vorma::inference::vocab
