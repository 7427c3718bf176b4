/*
 * Drives commit workers on real threads through their queues, with small fixture models, a host
 * that records what it is given and a clock that moves by a fixed step per reading. A typical test
 * sends messages, waits for a flush to be acknowledged and only then reads the host, the logs and
 * the shared flags, since the acknowledgement is what proves the earlier items were handled.
 * Tables of cases reuse one fixture object, so each round puts in a fresh host and clears the
 * logs, and resets the flags it depends on. DegradeWindow is also tested directly, without a
 * worker.
 */
#include "vorma-engine/workers/commit_worker.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/lane/testing/lane_fixture.h"
#include "vorma-engine/lane/testing/recording_host.h"
#include "vorma-engine/workers/degrade.h"
#include "vorma-engine/workers/testing/worker_fixture.h"

namespace vorma::engine {
namespace {

using namespace std::chrono_literals;
using testing::at_ms;
using testing::flush_commit;
using testing::hello_world;

std::vector<HealthWarning> warnings(const testing::RecordingHost& host) {
  std::vector<HealthWarning> out;
  for (const auto& event : host.events_now())
    if (const auto* w = std::get_if<HealthWarning>(&event)) out.push_back(*w);
  return out;
}

// Starts at 10 s, so a timing left on the utterance's own clock shows up at once. The end follows
// from the sample count at 16 kHz: 25600 samples last 1600 ms and end at 11600. The samples must
// be moved in before that line reads their size.
FinishedUtterance utterance(std::vector<float> samples, std::string preview = "") {
  FinishedUtterance u;
  u.id = "0123456789abcdef";
  u.preview_text = std::move(preview);
  u.samples = std::move(samples);
  u.start_ms = 10000;
  u.end_ms = 10000 + u.samples.size() * 1000 / 16000;
  return u;
}

// Loads the batch model once for the suite and gives each worker its own clone of the handles. The
// host, flags and metrics are shared pointers, so a test can look at them while the worker holds
// them.
class CommitWorkerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto batch = testing::fixture_batch("tdt");
    ASSERT_TRUE(batch) << batch.error().message;
    batch_ = new inference::BatchHandles(std::move(*batch));
  }
  static void TearDownTestSuite() {
    delete batch_;
    batch_ = nullptr;
  }

  // A batch pass reads the clock once before and once after, so its measured time is exactly one
  // step. That lets a test set the batch cost through this argument.
  CommitModels models(std::chrono::milliseconds step = 1ms) {
    return CommitModels{.batch = inference::clone_model_handles(*batch_),
                        .nemotron = std::nullopt,
                        .asr_degraded = degraded_,
                        .degrade_toast_shown = toast_,
                        .now = testing::stepping_clock(step)};
  }
  CommitWorker spawn(CommitModels m, Lane lane = 0) {
    auto worker = spawn_commit_worker(std::move(m), lane, host_, metrics_);
    EXPECT_TRUE(worker) << worker.error().message;
    return std::move(*worker);
  }
  // Commits one utterance and waits until it was delivered.
  CommittedUtterance commit_one(CommitModels m, FinishedUtterance u) {
    auto worker = spawn(std::move(m));
    EXPECT_TRUE(worker.sender.send(QueuedCommit{std::move(u), {}}));
    // The acknowledgement comes after the utterance in queue order, so the delivery can be read
    // without sleeping.
    EXPECT_TRUE(flush_commit(worker.sender));
    auto delivered = host_->delivered_now();
    EXPECT_EQ(delivered.size(), 1u);
    // The check above does not stop the function, so an empty list must not reach back().
    return delivered.empty() ? CommittedUtterance{} : delivered.back();
  }

  static inline inference::BatchHandles* batch_ = nullptr;
  std::shared_ptr<testing::RecordingHost> host_ = std::make_shared<testing::RecordingHost>();
  std::shared_ptr<metrics::SessionMetrics> metrics_ = std::make_shared<metrics::SessionMetrics>();
  // The test holds the same flags as the worker and can preset or read them.
  SharedFlag degraded_ = std::make_shared<std::atomic<bool>>(false);
  SharedFlag toast_ = std::make_shared<std::atomic<bool>>(false);
  vorma::testing::LogCapture logs_;
};

TEST_F(CommitWorkerTest, BatchTextIsCommittedWithItsWordTimesOnTheSessionClock) {
  // The preview differs from the batch text by one letter, so the committed text shows which of
  // the two was used.
  auto u = utterance(hello_world(), "hello word");
  u.embedding = std::vector<float>{0.5f, 0.25f};
  u.window_start_sec = 2;
  u.window_len_sec = 3;
  u.language = "en";
  auto out = commit_one(models(), std::move(u));
  EXPECT_EQ(out.id, "0123456789abcdef");
  EXPECT_EQ(out.source, "microphone");
  EXPECT_EQ(out.state, UtteranceState::Committed);
  EXPECT_EQ(out.text, "hello, world.");
  EXPECT_DOUBLE_EQ(out.start_time, 10.0);
  ASSERT_TRUE(out.end_time);
  // 10 s plus 25600 samples, which are 1.6 s.
  EXPECT_DOUBLE_EQ(*out.end_time, 11.6);
  ASSERT_TRUE(out.word_timings);
  ASSERT_EQ(out.word_timings->size(), 2u);
  EXPECT_EQ((*out.word_timings)[0].word, "hello,");
  // The first token lies 160 ms into the audio, two frames of 80 ms, and is shifted by the 10 s
  // start.
  EXPECT_DOUBLE_EQ((*out.word_timings)[0].start_time, 10.16);
  EXPECT_DOUBLE_EQ((*out.word_timings)[0].end_time, 10.4);
  // The last word runs to the end of the audio.
  EXPECT_DOUBLE_EQ((*out.word_timings)[1].end_time, 11.6);
  ASSERT_TRUE(out.embedding_window);
  EXPECT_EQ(out.embedding_window->start_sec, 2u);
  EXPECT_EQ(out.embedding_window->len_sec, 3u);
  EXPECT_EQ(out.language, "en");
  EXPECT_FALSE(out.speaker);
  // The id is cut to its first eight characters, and 1 ms over 1600 ms rounds to 0.00.
  EXPECT_TRUE(logs_.contains("commit Microphone uuid=01234567 audio=1600ms commit_wall=1ms "
                             "commit_rtf=0.00 | batch-asr=1ms commit-rescore=0ms"));
  EXPECT_EQ(metrics_->latency(metrics::Stage::MicCommit).count.load(), 2u); // utterance, flush
}

TEST_F(CommitWorkerTest, TranscriptChoiceFallsBackToThePreviewWhereTheBatchCannotServe) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::string preview;
    const char* pack; // batch model
    bool degraded;
    std::string text;
    // The preview's own timings are expected; false leaves the timings unchecked beyond being
    // present.
    bool preview_timings;
    // Null where no particular log line is expected.
    const char* log;
  };
  // Six words against the two the batch hears in 4 s, which is sparse enough to lose to the
  // preview.
  const std::string six = "one two three four five six";
  const Case cases[] = {
      {"silence falls back to the preview", std::vector<float>(32000, 0.0f), "hi there", "tdt",
       false, "hi there", true,
       "commit Microphone batch ASR empty — falling back to preview text (8 char(s))"},
      {"silence without a preview stays empty", std::vector<float>(32000, 0.0f), "", "tdt", false,
       "", false, nullptr},
      {"a failing batch model falls back", hello_world(), "hi there", "tdt_narrow_encoder", false,
       "hi there", true, "commit Microphone batch ASR failed: encoder output expected"},
      {"a sparse batch text over 4 s keeps the preview", hello_world(50), six, "tdt", false, six,
       true,
       "commit Microphone batch transcript implausibly sparse (2 word(s) over 4.0s) — keeping the "
       "streaming transcript (6 word(s)) instead"},
      {"degraded keeps the preview without a batch pass", hello_world(), "hi there", "tdt", true,
       "hi there", true,
       "commit Microphone live ASR degraded — keeping streaming preview as final (8 char(s))"},
      {"degraded without a preview still runs the batch", hello_world(), " ", "tdt", true,
       "hello, world.", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The worker takes the host from the fixture when it is spawned, so a new one per case keeps
    // the count of deliveries at one.
    host_ = std::make_shared<testing::RecordingHost>();
    logs_.clear();
    degraded_->store(c.degraded);
    auto m = models();
    auto batch = testing::fixture_batch(c.pack);
    ASSERT_TRUE(batch) << batch.error().message;
    m.batch = std::move(*batch);
    auto u = utterance(c.samples, c.preview);
    // The second word ends at 700 ms, which becomes 10.7 on the session clock. Batch timings would
    // run to the end of the audio instead, so this value tells the sources apart.
    u.preview_word_timings = {{"hi", 0, 300}, {"there", 300, 700}};
    auto out = commit_one(std::move(m), std::move(u));
    EXPECT_EQ(out.text, c.text);
    ASSERT_TRUE(out.word_timings);
    if (c.preview_timings) {
      ASSERT_EQ(out.word_timings->size(), 2u);
      EXPECT_DOUBLE_EQ((*out.word_timings)[1].end_time, 10.7);
    }
    if (c.log) {
      EXPECT_TRUE(logs_.contains(c.log));
    }
    // With a 1 ms clock step a pass that ran, even a failed one, logs 1 ms. A 0 therefore means it
    // was skipped, which here happens only when degraded with a preview that is not blank.
    EXPECT_EQ(logs_.contains("batch-asr=0ms"), c.degraded && c.preview != " ");
  }
}

TEST_F(CommitWorkerTest, VocabularyMessagesAreLoggedAndEmbeddinglessUtterancesHaveNoWindow) {
  auto worker = spawn(models(), 1);
  // An empty handle stands for no loaded bundle, so the terms sent below find no spotter to work
  // with.
  ASSERT_TRUE(worker.sender.send(QueuedCommit{commit_msg::SetSpotter{}, {}}));
  ASSERT_TRUE(worker.sender.send(QueuedCommit{commit_msg::SetTokenizer{}, {}}));
  ASSERT_TRUE(worker.sender.send(
      QueuedCommit{commit_msg::SetVocabulary{{{.text = "Zanzibar"}, {.text = "Kubectl"}}}, {}}));
  ASSERT_TRUE(worker.sender.send(QueuedCommit{utterance(hello_world()), {}}));
  ASSERT_TRUE(flush_commit(worker.sender));
  EXPECT_TRUE(logs_.contains("InProcessEngine: System commit-worker CTC spotter detached"));
  EXPECT_TRUE(logs_.contains("InProcessEngine: System commit-worker vocabulary set to 2 term(s)"));
  auto delivered = host_->delivered_now();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].source, "system");
  EXPECT_EQ(delivered[0].text, "hello, world."); // no spotter: no boost
  EXPECT_FALSE(delivered[0].embedding);
  EXPECT_FALSE(delivered[0].embedding_window);
}

TEST_F(CommitWorkerTest, DroppingEverySenderEndsTheWorkerCleanly) {
  auto worker = spawn(models());
  ASSERT_TRUE(worker.sender.send(QueuedCommit{utterance(hello_world()), {}}));
  // This is the only sender, so dropping it closes the queue; the utterance already in it is still
  // taken out first.
  worker.sender = {};
  EXPECT_TRUE(worker.thread.join());
  EXPECT_EQ(host_->delivered_now().size(), 1u); // what was queued is still handled
  EXPECT_TRUE(logs_.contains("InProcessEngine Microphone commit worker exiting (channel closed)"));
}

// Fails at the delivery step, while events are still recorded by the base class, so the crash
// report can be read.
class ThrowingHost : public testing::RecordingHost {
public:
  void deliver_utterance(CommittedUtterance) override { throw std::runtime_error("boom"); }
};

TEST_F(CommitWorkerTest, APanicIsReportedOnceAsAFatalWorkerCrash) {
  auto host = std::make_shared<ThrowingHost>();
  // Spawned directly, as the fixture's helper would pass its own host.
  auto worker = spawn_commit_worker(models(), 1, host, metrics_);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(worker->sender.send(QueuedCommit{utterance(hello_world()), {}}));
  auto ended = worker->thread.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "worker panicked: boom");
  EXPECT_FALSE(worker->thread.join()) << "a second join tells the same";
  auto events = host->events_now();
  // Exactly one: the crash is reported by the guard around the loop and the loop does not resume.
  ASSERT_EQ(events.size(), 1u);
  const auto* error = std::get_if<EngineError>(&events[0]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "commit worker (System) crashed: boom");
  EXPECT_TRUE(error->fatal);
  EXPECT_EQ(error->kind, EngineErrorKind::WorkerCrash);
  EXPECT_TRUE(logs_.contains("InProcessEngine System commit worker PANIC: boom"));
  // The exception leaves run before its closing log line.
  EXPECT_FALSE(logs_.contains("commit worker exiting"));
  // Senders see the queue gone.
  EXPECT_FALSE(worker->sender.send(QueuedCommit{commit_msg::SetTokenizer{}, {}}));
}

TEST(DegradeWindow, EvaluatesOnlyAFullWindowWithAPositiveSpan) {
  DegradeWindow window;
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(window.record(at_ms(i * 1000), 710));
  // The sixth entry fills the window: 6 times 710 is 4260 ms of batch over a span of 5000 ms, or
  // 0.852.
  auto ratio = window.record(at_ms(5000), 710);
  ASSERT_TRUE(ratio);
  EXPECT_DOUBLE_EQ(*ratio, 0.852);
  // The oldest goes: entries 1..6 span 5000 ms again.
  ratio = window.record(at_ms(6000), 0);
  ASSERT_TRUE(ratio);
  // Five entries of 710 and one of 0 make 3550 over 5000, or 0.71.
  EXPECT_DOUBLE_EQ(*ratio, 710.0 * 5 / 5000);
  EXPECT_EQ(window.size(), 6u);

  // Six entries fill the window, but their span is zero, so there is nothing to divide by and no
  // ratio comes back.
  DegradeWindow same_instant;
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(same_instant.record(at_ms(0), 710));
  same_instant.clear();
  EXPECT_EQ(same_instant.size(), 0u);
}

// Scripts of a live lane: 'u' an utterance queued 1 s after the previous one,
// 's' one queued at the same instant, 'f' a flush.
TEST_F(CommitWorkerTest, DegradeEngagesAtAShareOf085OfTheLastSixUtterances) {
  struct Case {
    const char* script;
    // Used as the clock step, so each batch pass costs exactly this much.
    int batch_ms;
    bool engaged;
  };
  const Case cases[] = {
      {"uuuuuu", 710, true},       // 4260 ms of batch over 5000 ms: 0.852
      {"uuuuuu", 700, false},      // 0.84
      {"uuuuu", 2000, false},      // five are not a window
      {"ssssss", 710, false},      // no span
      {"uuuuufuuuuu", 710, false}, // the flush emptied the window
      {"uuuuufuuuuuu", 710, true}, // six after the flush
      {"uuuuuuu", 710, true},      // engaged at the sixth; the seventh keeps the preview
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.script << " at " << c.batch_ms << " ms");
    host_ = std::make_shared<testing::RecordingHost>();
    logs_.clear();
    // Degrade set by one case would otherwise make the next one keep its previews from the first
    // utterance on.
    degraded_->store(false);
    toast_->store(false);
    auto worker = spawn(models(std::chrono::milliseconds(c.batch_ms)));
    // The first 'u' is queued at 1000 ms and the sixth at 6000, so six of them span 5000 ms.
    std::int64_t queued = 0;
    for (const char* s = c.script; *s; ++s) {
      if (*s == 'f') {
        ASSERT_TRUE(flush_commit(worker.sender));
        continue;
      }
      if (*s == 'u') queued += 1000;
      ASSERT_TRUE(worker.sender.send(QueuedCommit{utterance(hello_world(), "hi"), at_ms(queued)}));
    }
    ASSERT_TRUE(flush_commit(worker.sender));
    // The closing flush empties the cost window but leaves the flag alone, so an engaged degrade
    // is still visible here.
    EXPECT_EQ(degraded_->load(), c.engaged);
    EXPECT_EQ(logs_.contains("live ASR degrade ENGAGED: batch used 0.85 of wall time over 6 utts "
                             ">= 0.85 — dropping batch, streaming preview becomes final"),
              c.engaged && c.batch_ms == 710);
    const auto shown = warnings(*host_);
    // At most one warning, also for the script whose seventh utterance commits while already
    // degraded.
    ASSERT_EQ(shown.size(), c.engaged ? 1u : 0u);
    if (c.engaged) {
      EXPECT_EQ(shown[0].kind, HealthWarningKind::AsrDegraded);
      EXPECT_EQ(shown[0].message, kDegradeMessage);
      EXPECT_FALSE(shown[0].consecutive_failures);
      EXPECT_TRUE(shown[0].selections.empty());
      EXPECT_EQ(toast_->load(), true);
    }
    const auto delivered = host_->delivered_now();
    if (std::string_view(c.script) == "uuuuuuu") {
      ASSERT_EQ(delivered.size(), 7u);
      // The sixth reads the flag before its own cost is noted, so it still gets the batch text;
      // the seventh finds the flag set and keeps the preview.
      EXPECT_EQ(delivered[5].text, "hello, world."); // the utterance that engaged it
      EXPECT_EQ(delivered[6].text, "hi");
    }
  }
}

TEST_F(CommitWorkerTest, ImportsNeverDegrade) {
  // 5000 ms of batch for utterances queued 10 ms apart is far beyond the 0.85 share, so only the
  // null flags keep degrade from engaging.
  auto m = models(5000ms);
  m.asr_degraded = nullptr;
  m.degrade_toast_shown = nullptr;
  auto worker = spawn(std::move(m));
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(worker.sender.send(QueuedCommit{utterance(hello_world(), "hi"), at_ms(i * 10)}));
  ASSERT_TRUE(flush_commit(worker.sender));
  for (const auto& u : host_->delivered_now())
    EXPECT_EQ(u.text, "hello, world.");
  EXPECT_TRUE(host_->events_now().empty());
}

// Imports with the multilingual model carry a Nemotron decoder: it probes the
// language and replaces a batch result that looks unreliable.
TEST_F(CommitWorkerTest, ImportsAskTheNemotronDecoderWhenTheBatchLooksUnreliable) {
  auto bundle =
      inference::load_nemotron_preview(inference::testing::fixture_model("nemotron_multilingual"));
  ASSERT_TRUE(bundle) << bundle.error().message;
  // Each 2560-sample chunk with energy emits the next token: the prompt,
  // <|de|>, "hallo", "welt".
  const std::vector<float> speech = testing::tone(1000, 4 * 2560);
  struct Case {
    const char* name;
    const char* pack;
    // Whether the fixture is made to pass for a v3 model, which turns on the language probe.
    bool v3;
    std::vector<float> samples;
    std::string text;
    std::optional<std::string> language;
    const char* log;
  };
  // In the first case the failed batch leaves no text, which is suspect, and the decoder's text
  // replaces it. In the second, 1.6 s with two words is under the 3 s bound and not blank, so the
  // decoder is not asked and no language is found.
  const Case cases[] = {
      {"a v3 batch that fails is replaced", "tdt_narrow_encoder", true, speech, "hallo welt", "de",
       "commit System import: suspect v3 batch — finished Nemotron decode"},
      {"a sound batch result stays; no probe without v3", "tdt", false, hello_world(),
       "hello, world.", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_shared<testing::RecordingHost>();
    logs_.clear();
    auto batch = testing::fixture_batch(c.pack);
    ASSERT_TRUE(batch) << batch.error().message;
    // The blank id is changed in the loaded config so that the worker takes the small fixture for
    // v3; this must happen before the handles move into the models.
    if (c.v3) std::get<inference::TdtBatchModel>(batch->model).config.blank_id = 8192;
    CommitModels m{.batch = std::move(*batch),
                   .nemotron = inference::new_nemotron_stream(*bundle),
                   .asr_degraded = nullptr,
                   .degrade_toast_shown = nullptr,
                   .now = testing::stepping_clock(1ms)};
    auto worker = spawn(std::move(m), 1);
    auto u = utterance(c.samples, "preview text");
    u.language = "en"; // the preview's language is not the import's
    ASSERT_TRUE(worker.sender.send(QueuedCommit{std::move(u), {}}));
    ASSERT_TRUE(flush_commit(worker.sender));
    auto delivered = host_->delivered_now();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].text, c.text);
    // The second case expects no language although the utterance carries "en", because the import
    // path takes it from the decoder alone.
    EXPECT_EQ(delivered[0].language, c.language);
    ASSERT_TRUE(delivered[0].word_timings);
    EXPECT_EQ(delivered[0].word_timings->size(), 2u);
    if (c.log) {
      EXPECT_TRUE(logs_.contains(c.log));
      // Shows that the batch pass was tried first and the replacement followed its failure.
      EXPECT_TRUE(logs_.contains("commit System import batch ASR failed: "));
    }
  }
}

} // namespace
} // namespace vorma::engine
