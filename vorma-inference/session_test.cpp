/*
 * Runs small ONNX fixture models through the session layer and checks loading, running and error
 * reporting. A test builds a model, hands it named tensors and reads named tensors back, either as
 * a fresh map or in a map the caller already holds. Failures are told apart by kind: a model that
 * cannot load, inputs refused before the run, and a run that fails. The last test shares one
 * session between threads and counts its runs.
 */
#include "vorma-inference/session.h"

#include <thread>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

const std::filesystem::path kModels = testing::fixture_models_dir();

TEST(InferenceError, EachKindShowsItsPrefixOnce) {
  struct Case {
    InferenceErrorKind kind;
    const char* shown;
  };
  for (auto [kind, shown] : {Case{InferenceErrorKind::ModelLoad, "model load failed: boom"},
                             Case{InferenceErrorKind::Prediction, "prediction failed: boom"},
                             Case{InferenceErrorKind::InvalidInput, "invalid input: boom"},
                             Case{InferenceErrorKind::Io, "io: boom"}}) {
    // The message goes in bare, so a prefix added both when storing and when displaying would give
    // "io: io: boom" and fail here.
    EXPECT_EQ(InferenceError({kind, "boom"}).display(), shown);
    EXPECT_EQ(InferenceError({kind, "boom"}).to_error().message, shown);
  }
}

class Session : public ::testing::Test {
protected:
  // Builds a new session per call. The check is an EXPECT because a gtest ASSERT does not compile
  // in a function that returns a value.
  OnnxModel declared_dims() {
    auto model = build_session({}, kModels / "runtime/declared_dims.onnx");
    EXPECT_TRUE(model.has_value()) << model.error().display();
    return *model;
  }
  // The model's three inputs in matching shapes: 1 x 80 x 2 needs the 160 values given. A fresh
  // map comes back from each call, so a test may spoil its own copy.
  static NamedTensors good_inputs() {
    return input_map_of_3({"mel", Tensor::f32({1, 80, 2}, std::vector<float>(160, 1.5f))},
                          {"lengths", Tensor::i64({1}, {2})}, {"flag", Tensor::i32({1}, {5})});
  }
};

TEST_F(Session, DeclaredInputsCarryFreeAxesAsNegative) {
  auto model = declared_dims();
  ASSERT_EQ(model.inputs().size(), 3u);
  const TensorInfo* mel = model.input("mel");
  ASSERT_NE(mel, nullptr);
  // The first and last axes are free and read as -1, while the fixed axis keeps its 80.
  EXPECT_EQ(mel->dims, (std::vector<std::int64_t>{-1, 80, -1}));
  EXPECT_EQ(mel->element_type, ElementType::F32);
  EXPECT_EQ(model.input("lengths")->element_type, ElementType::I64);
  EXPECT_EQ(model.input("flag")->dims, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(model.input("flag")->element_type, ElementType::I32);
  EXPECT_FALSE(model.has_input("target_length"));
  EXPECT_NE(model.output("mel_out"), nullptr);
}

TEST_F(Session, RunGivesEveryOutputByName) {
  auto model = declared_dims();
  auto outputs = run_model(model, good_inputs());
  ASSERT_TRUE(outputs.has_value()) << outputs.error().display();
  // take_output removes the entry from the map, so the later lookups are for the other two names.
  auto mel = take_output(*outputs, "mel_out");
  ASSERT_TRUE(mel.has_value());
  EXPECT_EQ(mel->shape(), (std::vector<std::int64_t>{1, 80, 2}));
  // Index 159 is the last of 1 x 80 x 2 = 160 values, so this also shows that the output is filled
  // to its end: 1.5 went in and 3.0 comes out.
  EXPECT_FLOAT_EQ(mel->f32_values()[159], 3.0f);
  EXPECT_EQ(outputs->at("lengths_out").i64_values()[0], 3);
  EXPECT_EQ(outputs->at("flag_out").i32_values()[0], 15);
}

TEST_F(Session, RunIntoWritesHeldOutputsInPlaceAndAllocatesTheRest) {
  auto model = declared_dims();
  const auto inputs = good_inputs();
  NamedTensors outputs;
  // The held tensor has exactly the shape this run produces, which is what lets the run write into
  // it.
  insert_input(outputs, "mel_out", Tensor::zeros_f32({1, 80, 2}));
  // Kept to compare after the run: the same address means the buffer was written in place, not
  // swapped for a new one.
  const float* held = outputs.at("mel_out").f32_values().data();
  ASSERT_TRUE(run_model_into(model, inputs, outputs).has_value());
  EXPECT_EQ(outputs.at("mel_out").f32_values().data(), held);
  EXPECT_FLOAT_EQ(outputs.at("mel_out").f32_values()[159], 3.0f);
  // This name and flag_out were not in the map before the run, so the run itself must have added
  // them.
  EXPECT_EQ(outputs.at("lengths_out").i64_values()[0], 3);
  EXPECT_EQ(outputs.at("flag_out").i32_values()[0], 15);
  // The inputs are still the caller's, unchanged, for the next run.
  EXPECT_EQ(inputs, good_inputs());
  // By now the map holds the three outputs of the first run, and a repeat must still leave mel_out
  // at its address.
  ASSERT_TRUE(run_model_into(model, inputs, outputs).has_value());
  EXPECT_EQ(outputs.at("mel_out").f32_values().data(), held);
}

TEST_F(Session, RunIntoAHeldOutputOfAnotherShapeFails) {
  auto model = declared_dims();
  NamedTensors outputs;
  // The last axis is 3, but these inputs produce 2. The inputs themselves are good, so the error
  // is a Prediction and not an InvalidInput.
  insert_input(outputs, "mel_out", Tensor::zeros_f32({1, 80, 3}));
  auto ran = run_model_into(model, good_inputs(), outputs);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().kind, InferenceErrorKind::Prediction);
}

TEST_F(Session, RunIntoReplacesAHeldOutputOfAnotherElementType) {
  auto model = declared_dims();
  NamedTensors outputs;
  // The model gives flag_out as i32. Unlike a wrong shape, a wrong element type is no error: the
  // f32 tensor gives way to an i32 one.
  insert_input(outputs, "flag_out", Tensor::f32({1}, {0}));
  ASSERT_TRUE(run_model_into(model, good_inputs(), outputs).has_value());
  EXPECT_EQ(outputs.at("flag_out").i32_values()[0], 15);
}

TEST_F(Session, BadInputsAreInvalidInputBeforeTheRuntimeRuns) {
  auto model = declared_dims();
  struct Case {
    const char* what;
    NamedTensors inputs;
  };
  // Each case starts from good inputs and spoils one thing, so a refusal can have one cause only.
  std::vector<Case> cases;
  auto unknown = good_inputs();
  insert_input(unknown, "extra", Tensor::f32({1}, {0}));
  cases.push_back({"unknown name", std::move(unknown)});
  auto missing = good_inputs();
  // Called for its side effect of removing the entry; the tensor it returns is dropped.
  take_output(missing, "flag");
  cases.push_back({"missing input", std::move(missing)});
  auto wrong_type = good_inputs();
  // Relies on insert_input replacing the i32 tensor already stored under this name.
  insert_input(wrong_type, "flag", Tensor::i64({1}, {5}));
  cases.push_back({"wrong element type", std::move(wrong_type)});
  auto short_data = good_inputs();
  // One value short: the shape asks for 160 and gets 159. The mismatch is expected to surface from
  // run_model, not from building the tensor.
  insert_input(short_data, "mel", Tensor::f32({1, 80, 2}, std::vector<float>(159)));
  cases.push_back({"values do not fill the shape", std::move(short_data)});
  for (auto& c : cases) {
    auto result = run_model(model, std::move(c.inputs));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind, InferenceErrorKind::InvalidInput) << c.what;
    EXPECT_TRUE(result.error().display().starts_with("invalid input: ")) << c.what;
  }
}

TEST_F(Session, RuntimeFailureIsAPredictionError) {
  auto model = build_session({}, kModels / "runtime/fails_at_run.onnx");
  ASSERT_TRUE(model.has_value()) << model.error().display();
  // The model loads without error, so the failure can come only from the run.
  auto result = run_model(*model, {{"x", Tensor::f32({4}, {1, 2, 3, 4})}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InferenceErrorKind::Prediction);
  EXPECT_TRUE(result.error().display().starts_with("prediction failed: "));
}

TEST_F(Session, BuildFailuresAreModelLoadWithTheRuntimesTextOnly) {
  for (auto file : {"runtime/corrupt.onnx", "runtime/absent.onnx"}) {
    auto model = build_session({}, kModels / file);
    ASSERT_FALSE(model.has_value()) << file;
    EXPECT_EQ(model.error().kind, InferenceErrorKind::ModelLoad);
    EXPECT_FALSE(model.error().message.empty());
    auto shown = model.error().display();
    // The search starts at 1 to step over the prefix that belongs at position 0. A doubled prefix
    // would be found at 19, the length of the first one.
    EXPECT_EQ(shown.find("model load failed: ", 1), std::string::npos) << shown;
  }
  // A retry without optimisation fails the same way on a file that is no model.
  auto retried =
      build_session({.retry_without_optimization = true}, kModels / "runtime/corrupt.onnx");
  ASSERT_FALSE(retried.has_value());
  EXPECT_EQ(retried.error().kind, InferenceErrorKind::ModelLoad);
}

TEST_F(Session, LoadModelLogsFolderAndFileAndAcceptsEveryOption) {
  // Must exist before the loads, since their log lines are checked below.
  vorma::testing::LogCapture logs;
  // Includes 4 and 200 to show that large level numbers still load, like the thread count of 1000.
  for (std::uint8_t level : {0, 1, 2, 3, 4, 200}) {
    auto model = load_model({.intra_threads = 1000,
                             .optimization_level = level,
                             .gpu_allowed = true,
                             .cross_session_batching = true},
                            kModels / "runtime/declared_dims.onnx");
    // The level is a std::uint8_t, which a stream would print as a character without the int
    // conversion.
    ASSERT_TRUE(model.has_value()) << int(level) << ": " << model.error().display();
  }
  bool found = false;
  for (const auto& line : logs.lines())
    if (line.target == "vorma_inference::backend" &&
        line.message == "model load starting: file=runtime/declared_dims.onnx")
      found = true;
  EXPECT_TRUE(found);
  // The loads above asked for the GPU and succeeded, so its absence is logged and does not fail
  // the load.
  EXPECT_TRUE(logs.contains("GPU execution provider unavailable"));
  EXPECT_EQ(model_display_name("silero_vad.onnx"), "silero_vad.onnx");
}

TEST_F(Session, CopiesShareOneSessionAndRunFromSeveralThreads) {
  const auto reference = run_model(declared_dims(), good_inputs());
  ASSERT_TRUE(reference.has_value()) << reference.error().display();
  // Copies the values out of the span, so the result does not depend on the output map staying
  // alive.
  const auto values = [](const NamedTensors& outputs) {
    const auto span = outputs.find("mel_out")->second.f32_values();
    return std::vector<float>(span.begin(), span.end());
  };
  const std::vector<float> want = values(*reference);
  // Taking turns or running at once, every run gives the same outputs.
  for (const bool concurrent : {false, true}) {
    SCOPED_TRACE(concurrent ? "concurrent runs" : "runs take turns");
    auto model =
        build_session({.concurrent_runs = concurrent}, kModels / "runtime/declared_dims.onnx");
    ASSERT_TRUE(model.has_value()) << model.error().display();
    OnnxModel copy = *model;
    EXPECT_TRUE(copy.same_session(*model));
    // One int per thread: the threads write to separate elements, so the counting needs no lock.
    std::vector<int> ok(4, 0);
    {
      // The enclosing block ends the jthreads' lifetime, which joins them. Without it the counts
      // below could be read while runs are still going.
      std::vector<std::jthread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
          for (int i = 0; i < 10; ++i) {
            // Odd threads run the copy and even ones the original, so both handles are in use at
            // the same time.
            auto outputs = run_model(t % 2 ? copy : *model, good_inputs());
            // Adds 1 for a run that succeeded with exactly the reference values. The has_value
            // test comes first so a failed result is not dereferenced.
            ok[t] += outputs.has_value() && values(*outputs) == want;
          }
        });
    }
    for (int count : ok)
      EXPECT_EQ(count, 10);
    // Every copy counts the one session's runs; a refused input is no run.
    EXPECT_EQ(model->run_count(), 40u);
    // Four threads of ten runs make 40, though each handle started only 20 of them.
    EXPECT_EQ(copy.run_count(), 40u);
    auto missing = good_inputs();
    take_output(missing, "flag");
    EXPECT_FALSE(run_model(*model, std::move(missing)).has_value());
    EXPECT_EQ(model->run_count(), 40u);
  }
}

} // namespace
} // namespace vorma::inference
