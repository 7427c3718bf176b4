/*
 * Runs fetch_batch and FetchBatchRunner against a local HTTP server that serves scripted zips,
 * errors and stalled bodies, and checks the installed files, the joined error text, the status
 * calls and the log. The fixture builds packs whose ids and checksums match what the server
 * serves, and run() hands them to the batch with a sleeper that does not wait. Tests steer the
 * outcome through the scripted answers, the fetch limit and the shared cancellation token. Packs
 * must be added before the batch runs, since the batch reads the fixture's own list.
 */
#include "app/download/batch_fetch.h"

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/download/testing/archive_extraction_zips.h"
#include "app/http/testing/local_http_server.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using http::testing::CannedResponse;
using http::testing::LocalHttpServer;
using testing::make_zip;
using testing::RecordingStatus;
using testing::sha256_hex;
using vorma::testing::read_file;
using vorma::testing::TempFolder;

class NoSleep : public Sleeper {
public:
  // Returning at once lets a retrying fetch go through its pauses without slowing the test.
  void sleep_for(std::chrono::milliseconds) override {}
};

// Pack n takes kind n, which is how a test knows the name to expect: pack-2 is reported as Vad. A
// test can add at most eight packs, because add_pack indexes this array without a check.
constexpr ModelKind kKinds[] = {ModelKind::Asr,
                                ModelKind::AsrMultilingual,
                                ModelKind::Vad,
                                ModelKind::Diarizer,
                                ModelKind::CtcVocab,
                                ModelKind::Preview,
                                ModelKind::PreviewMultilingual,
                                ModelKind::Eou};

class FetchBatch : public ::testing::Test {
protected:
  TempFolder dir{"vorma-batch"};
  // Initialised from dir, so it has to stay declared after it.
  fs::path root = dir.path() / "Models";
  LocalHttpServer server;
  NoSleep no_sleep;
  RecordingStatus status;
  CancellationToken token;
  // Owns the texts the packs point into.
  std::vector<std::unique_ptr<std::string>> texts;
  // The id and sha256 in each pack are views into texts, so both vectors must live until the batch
  // has returned.
  std::vector<ModelPack> packs;

  // A pack served as a zip holding one file named after it (or `served` as given).
  void add_pack(std::optional<CannedResponse> served = std::nullopt) {
    // Taken before the push, so the first pack is pack-0 and gets the first kind.
    const std::size_t n = packs.size();
    const std::string id = "pack-" + std::to_string(n);
    const std::string zip = make_zip({{.name = "model.onnx", .data = id}});
    // A scripted answer replaces the zip entirely; an answer with just a status has an empty body.
    CannedResponse answer = served.value_or(CannedResponse{.body = zip});
    texts.push_back(std::make_unique<std::string>(id));
    // The view must point at the heap copy, not at the local id, which ends with this call. The
    // unique_ptr keeps that copy at one address while texts grows.
    const std::string_view id_view = *texts.back();
    // The checksum is taken from the body actually served, so a body that is no zip still matches
    // its catalogue entry and fails later, when it is opened.
    texts.push_back(std::make_unique<std::string>(sha256_hex(answer.body)));
    ModelPack pack;
    pack.id = id_view;
    pack.sha256 = *texts.back();
    pack.kind = kKinds[n];
    packs.push_back(pack);
    server.script("/" + id + ".zip", {answer});
  }

  // Passing 1 keeps downloads from overlapping; the default of 6 is the limit that the test with
  // eight packs counts against.
  Status run(std::size_t in_flight = 6) {
    BatchOptions options;
    options.fetch = FetchOptions{.base_url = server.base(), .sleeper = &no_sleep};
    options.max_in_flight = in_flight;
    return fetch_batch(packs, root, status, token, options);
  }
};

// The third of five packs answers 404. The batch as a whole fails, yet the four others end up on
// disk and the failed one leaves no folder behind.
TEST_F(FetchBatch, OneFailedDownloadLeavesTheOthersInstalled) {
  vorma::testing::LogCapture logs;
  for (int i = 0; i < 5; ++i)
    add_pack(i == 2 ? std::optional<CannedResponse>({.status = 404}) : std::nullopt);

  const Status outcome = run();

  ASSERT_FALSE(outcome);
  const std::string address = server.url("/pack-2.zip");
  // A 404 is not retried, hence one attempt in the text.
  EXPECT_EQ(outcome.error().message, "failed to download " + address +
                                         " after 1 attempts: HTTP 404 Not Found for " + address);
  for (int i : {0, 1, 3, 4})
    EXPECT_EQ(read_file(root / ("pack-" + std::to_string(i)) / "model.onnx"),
              "pack-" + std::to_string(i));
  EXPECT_FALSE(fs::exists(root / "pack-2"));
  EXPECT_TRUE(status.called("failed Vad"));
  EXPECT_TRUE(status.called("complete Asr"));
  // The batch opens with its size, before a status call for an individual pack.
  EXPECT_EQ(status.calls().front(), (std::pair<std::string, std::uint64_t>{"begin", 5}));
  EXPECT_TRUE(logs.contains("Download batch: 5 zip(s) — [Asr, AsrMultilingual, Vad, Diarizer, "
                            "CtcVocab]"));
}

// Each pack's fetch tells the state that it retries a server it cannot reach,
// before its failure.
TEST_F(FetchBatch, APackRetryingAServerOutOfReachIsToldForThatPack) {
  add_pack();
  int port = 0;
  {
    // The server ends with this block, which frees its port; a connection to that port then finds
    // nobody listening, which is a different case from an HTTP error answer.
    LocalHttpServer gone;
    port = gone.port();
  }
  BatchOptions options;
  options.fetch =
      FetchOptions{.base_url = "http://127.0.0.1:" + std::to_string(port), .sleeper = &no_sleep};
  EXPECT_FALSE(fetch_batch(packs, root, status, token, options));
  std::vector<std::string> told;
  // Keeps the calls that end in the pack's kind, so batch-wide calls such as begin do not disturb
  // the exact comparison.
  for (const auto& [what, n] : status.calls())
    if (what.ends_with(" Asr")) told.push_back(what);
  EXPECT_EQ(told, (std::vector<std::string>{"unreachable Asr", "failed Asr"}));
}

// Both bad bodies download correctly and fail when they are unpacked: one is no zip at all, the
// other is a zip without entries. The good pack between the same limits is still installed.
TEST_F(FetchBatch, ExtractionFailuresAreJoinedByKind) {
  add_pack();
  add_pack(CannedResponse{.body = "not a zip, but what the catalogue lists"});
  add_pack(CannedResponse{.body = std::string(testing::empty_zip())});

  const Status outcome = run(1);

  ASSERT_FALSE(outcome);
  // The path is part of the expected message, so it is escaped below: a dot in .zip.part would
  // otherwise match any character in the pattern.
  const std::string empty_archive = (root / "pack-2.zip.part").string();
  // regex_match must cover the whole message, so an extra entry for pack-0 would fail the test.
  // The reason given for the unreadable zip is left open with a wildcard.
  EXPECT_TRUE(std::regex_match(
      outcome.error().message,
      std::regex("AsrMultilingual: failed to open zip .*pack-1\\.zip\\.part: .*; Vad: zip " +
                 std::regex_replace(empty_archive, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                 " contains no entries")))
      << outcome.error().message;
  EXPECT_TRUE(fs::exists(root / "pack-0"));
}

// pack-0 fails in extraction and pack-1 with a 403. The message must end with the HTTP error, so
// the download failure is reported even though the other pack comes first in the list.
TEST_F(FetchBatch, ADownloadFailureOutranksExtractionFailures) {
  add_pack(CannedResponse{.body = "not a zip"});
  add_pack(CannedResponse{.status = 403});
  const Status outcome = run(1);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(
      outcome.error().message.ends_with("HTTP 403 Forbidden for " + server.url("/pack-1.zip")))
      << outcome.error().message;
}

TEST_F(FetchBatch, SuccessLogsItsDurationWithOneDecimal) {
  vorma::testing::LogCapture logs;
  add_pack();
  add_pack();
  ASSERT_TRUE(run());
  EXPECT_EQ(read_file(root / "pack-1" / "model.onnx"), "pack-1");
  // Publishing comes after the last pack's own calls, so it closes the list.
  EXPECT_EQ(status.calls().back().first, "publish");
  // The duration varies from run to run, so the line is matched by shape: digits, a dot, one digit
  // and s, as in 0.3s.
  bool found = false;
  for (const auto& line : logs.lines())
    found = found ||
            std::regex_match(line.message, std::regex(R"(Download batch: complete in \d+\.\ds)"));
  EXPECT_TRUE(found);
}

// Each of the eight bodies stalls after 100 of its 10000 bytes, so no fetch can finish and free a
// place. The request count therefore equals the number of fetches running at once.
TEST_F(FetchBatch, AtMostSixFetchesRunAndCancelEndsTheBatch) {
  for (int i = 0; i < 8; ++i)
    add_pack(CannedResponse{.body = std::string(10000, 'x'), .stall_after = 100});

  // Written by the batch thread and read here after join(), which makes the read free of a race.
  Status outcome;
  std::thread batch([&] { outcome = run(); });
  ASSERT_TRUE(server.wait_for_requests(6));
  // Give a seventh fetch the chance to start if the limit did not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.requests().size(), 6u);
  token.cancel();
  batch.join();

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "cancelled");
  // Still six after the cancel: the two waiting packs did not ask the server as the others gave up
  // their places.
  EXPECT_EQ(server.requests().size(), 6u);
  // A cancelled fetch must not be reported as a failed one.
  for (const auto& [what, n] : status.calls())
    EXPECT_FALSE(what.starts_with("failed")) << what;
}

TEST_F(FetchBatch, CancelLetsTheRunningExtractionFinish) {
  vorma::testing::LogCapture logs;
  add_pack();
  add_pack(CannedResponse{.body = std::string(10000, 'x'), .stall_after = 100});
  add_pack(CannedResponse{.body = std::string(10000, 'y'), .stall_after = 100});
  // Cancelling from inside the first extraction: the others are still downloading.
  status.on_extracting = [this](ModelKind) {
    // Waits until both stalled downloads have reached the server, so the cancel hits fetches under
    // way and not packs that have yet to start.
    server.wait_for_requests(3);
    token.cancel();
  };

  const Status outcome = run();

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "cancelled");
  // The extraction that was running when the token flipped still installs its pack and reports it
  // complete, although the batch answers cancelled.
  EXPECT_EQ(read_file(root / "pack-0" / "model.onnx"), "pack-0");
  EXPECT_TRUE(status.called("complete Asr"));
  EXPECT_FALSE(status.called("failed AsrMultilingual"));
  EXPECT_FALSE(status.called("failed Vad"));
  EXPECT_TRUE(logs.contains("Download: Vad stream cancelled before/during fetch"));
}

TEST_F(FetchBatch, TheRunnerKeepsTheSharedStateUpToDate) {
  add_pack();
  // Served without a length, so the total cannot be known until the body has arrived.
  const std::string unannounced = make_zip({{.name = "m", .data = "no length"}});
  add_pack(CannedResponse{.body = unannounced, .omit_length = true});
  auto state = std::make_shared<SharedDownloadState>(initial_download_state(packs));
  // The runner may emit from different threads, so the collected snapshots need their own lock.
  std::mutex seen_mutex;
  std::vector<DownloadState> seen;
  ProgressEmitter emit = [&](const DownloadState& s) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(s);
  };
  BatchOptions options;
  options.fetch = FetchOptions{.base_url = server.base(), .sleeper = &no_sleep};
  FetchBatchRunner runner(root, state, emit, options);

  ASSERT_TRUE(runner.run(packs, token));

  const DownloadState last = state->snapshot();
  EXPECT_EQ(last.batch_kinds, (std::vector<ModelKind>{ModelKind::Asr, ModelKind::AsrMultilingual}));
  // Adds up the packs' totals, to be compared with the batch-wide counters in the same snapshot.
  std::uint64_t sum = 0;
  for (const ModelPack& pack : packs) {
    const PackProgress& entry = last.models.at(pack.kind);
    EXPECT_EQ(entry.status, PackStatus::Complete);
    EXPECT_EQ(entry.downloaded_bytes, entry.total_bytes);
    sum += entry.total_bytes;
  }
  // A total the server never announced becomes the bytes received.
  EXPECT_EQ(last.models.at(ModelKind::AsrMultilingual).total_bytes, unannounced.size());
  EXPECT_EQ(last.total_bytes, sum);
  EXPECT_EQ(last.downloaded_bytes, sum);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().models.at(ModelKind::Asr).status, PackStatus::Downloading);
  // Extracting is a passing state that the final snapshot no longer shows, so it is looked for
  // among all emitted ones.
  bool extracting = false;
  for (const auto& s : seen)
    extracting = extracting || s.models.at(ModelKind::Asr).status == PackStatus::Extracting;
  EXPECT_TRUE(extracting);
}

// Stands for anything that throws inside a fetch (a filesystem call, memory).
class BrokenSleeper : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds) override {
    // Thrown from the pause between attempts, so the exception starts inside the fetch itself.
    throw std::runtime_error("the pause could not be taken");
  }
};

TEST_F(FetchBatch, AFetchThatThrowsFailsItsPackAndTheBatchStillAnswers) {
  add_pack();
  add_pack(CannedResponse{.status = 503}); // its retry asks the sleeper, which throws
  add_pack();
  BrokenSleeper broken;
  // In a child with an alarm, so that a batch left waiting for ever fails the test.
  const auto child = vorma::testing::run_in_child([&] {
    ::alarm(60);
    BatchOptions options;
    options.fetch = FetchOptions{.base_url = server.base(), .sleeper = &broken};
    const Status outcome = fetch_batch(packs, root, status, token, options);
    // Success here would mean the exception was lost. Each check throws a different number, and
    // the parent expects exit code 0.
    if (outcome) throw 1;
    // The child's memory is not the parent's, so the outcome travels through stderr, where the
    // parent searches for it.
    std::fprintf(stderr, "outcome: %s\n", outcome.error().message.c_str());
    if (!status.called("failed AsrMultilingual")) throw 2;
    if (!status.called("complete Asr") || !status.called("complete Vad")) throw 3;
  });
  // The alarm ends a hanging child by signal, which is how a batch that does not answer is told
  // from one that answers wrongly.
  ASSERT_FALSE(WIFSIGNALED(child.status)) << "the batch never answered: " << child.err;
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_NE(child.err.find("outcome: failed to fetch pack-1: the pause could not be taken\n"),
            std::string::npos)
      << child.err;
  EXPECT_EQ(read_file(root / "pack-2" / "model.onnx"), "pack-2");
}

// The client is made before anything is announced or requested, so its failure leaves both the
// status calls and the server's request list empty.
TEST_F(FetchBatch, AClientThatCannotBeBuiltEndsTheBatchAtOnce) {
  add_pack();
  BatchOptions options;
  options.make_client = [] { return Result<http::HttpClient>(fail("no TLS")); };
  const Status outcome = fetch_batch(packs, root, status, token, options);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "failed to create HTTP client: no TLS");
  EXPECT_TRUE(status.calls().empty());
  EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace vorma::app
