/*
 * Drives `fetch_pack` end to end against a local HTTP server and checks its outcome, the requests
 * sent, the pauses taken, the progress told and the files left on disk. A test first scripts the
 * server's answers for the pack's address, then fetches; when there are more requests than
 * answers, the last answer is given again. The sleeper passed in only notes each pause, so a run
 * of seven attempts takes no real waiting. The fixture's token, root and pack are read when the
 * fetch is made, so a test may change them beforehand.
 */
#include "app/download/pack_fetcher.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/download/testing/archive_extraction_zips.h"
#include "app/http/testing/local_http_server.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using http::testing::CannedResponse;
using http::testing::LocalHttpServer;
using testing::sha256_hex;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Records the pauses instead of sleeping; may cancel a token on the first one.
class RecordingSleeper : public Sleeper {
public:
  // The pause is noted before the token is cancelled, so a test that cancels here still sees the
  // pause it cancelled in. The cast drops fractions of a second, which loses nothing while the
  // pauses are whole seconds.
  void sleep_for(std::chrono::milliseconds duration) override {
    const long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    pauses.push_back(seconds);
    if (told) told->push_back("pause " + std::to_string(seconds) + "s");
    if (cancel_on_sleep) cancel_on_sleep->cancel();
  }
  std::vector<long> pauses;
  // Empty means no cancel. A copy of the test's token goes in here, and since copies share one
  // flag, cancelling it also cancels the token the fetch was given.
  std::optional<CancellationToken> cancel_on_sleep;
  // Where the pauses are noted among other news, when given.
  std::vector<std::string>* told = nullptr;
};

// Hangs up on its first `silent` connections without a word, as a server out
// of reach gives no answer; answers the later ones as scripted.
class HangsUpFirst : public LocalHttpServer {
public:
  explicit HangsUpFirst(int silent)
      : LocalHttpServer([this](int connection) -> std::unique_ptr<http::testing::ByteStream> {
          // `fetch_add` gives the count before adding, so with `silent` at 2 the connections
          // counted 0 and 1 get no stream and the third is served. The counter is atomic so that
          // it holds whichever thread a connection is handled on.
          if (connections_.fetch_add(1) < silent_) return nullptr;
          return std::make_unique<http::testing::SocketStream>(connection);
        }),
        silent_(silent) {}

private:
  int silent_;
  std::atomic<int> connections_{0};
};

struct Report {
  std::uint64_t received;
  std::uint64_t total;
  bool operator==(const Report&) const = default;
};

// The order of the fields matters, as they are initialised from top to bottom: `digest` is
// computed from `body`, `pack` takes `digest`, and `address` needs a running `server`. A test that
// changes `body` must therefore compute `digest` and set `pack.sha256` again, since neither
// follows by itself.
class FetchPack : public ::testing::Test {
protected:
  TempFolder dir{"vorma-fetch"};
  fs::path root = dir.path() / "Models";
  LocalHttpServer server;
  RecordingSleeper sleeper;
  CancellationToken token;
  // 70010 bytes in all, well below the half mebibyte between progress reports, so a whole fetch of
  // it gives just the opening and the closing report.
  std::string body = std::string(70000, 'm') + "pack bytes";
  std::string digest = sha256_hex(body);
  ModelPack pack = [this] {
    ModelPack p;
    p.id = "vad-pack";
    p.sha256 = digest;
    p.kind = ModelKind::Vad;
    return p;
  }();
  std::string address = server.url("/vad-pack.zip");
  std::mutex reports_mutex;
  std::vector<Report> reports;

  // The client has no limit on the whole download, only on connecting and on silence between
  // bytes, like the one the batch uses. Tests with a stalling server choose `read_timeout` to
  // decide whether the silence ends the attempt.
  FetchOutcome fetch(std::chrono::milliseconds read_timeout = std::chrono::seconds(5)) {
    auto client = http::HttpClient::create({.timeout = std::nullopt,
                                            .connect_timeout = std::chrono::seconds(5),
                                            .read_timeout = read_timeout});
    EXPECT_TRUE(client);
    ProgressReport report = [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(reports_mutex);
      reports.push_back({received, total});
    };
    return fetch_pack(*client, root, pack, report, token,
                      FetchOptions{.base_url = server.base(), .sleeper = &sleeper});
  }

  // Gives a fixed text for the other outcomes, so a comparison on an unexpected success or cancel
  // fails with a readable message instead of reading through a null pointer.
  std::string failure_of(const FetchOutcome& outcome) {
    auto* failed = std::get_if<FetchFailed>(&outcome);
    return failed != nullptr ? failed->message : "(not a failure)";
  }
};

// Plants an old archive and a half-filled staging folder first. The archive must end up equal to
// `body` alone, which shows that the old bytes were replaced and not appended to, and the missing
// Range header shows that no resuming is tried.
TEST_F(FetchPack, FetchesAndVerifiesAfterClearingLeftovers) {
  const PackPaths paths = pack_paths(root, "vad-pack");
  fs::create_directories(paths.staging / "half");
  write_file(paths.archive, "stale partial archive");
  write_file(paths.staging / "half" / "file.bin", "stale");
  ASSERT_TRUE(fs::exists(paths.archive));
  server.script("/vad-pack.zip", {{.body = body}});

  const FetchOutcome outcome = fetch();

  auto* fetched = std::get_if<Fetched>(&outcome);
  ASSERT_NE(fetched, nullptr) << failure_of(outcome);
  EXPECT_EQ(fetched->archive, root / "vad-pack.zip.part");
  EXPECT_EQ(fetched->received, body.size());
  EXPECT_EQ(read_file(fetched->archive), body);
  EXPECT_FALSE(fs::exists(paths.staging));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/vad-pack.zip");
  EXPECT_FALSE(requests[0].has_header("range"));
  EXPECT_EQ(reports, (std::vector<Report>{{0, body.size()}, {body.size(), body.size()}}));
  EXPECT_TRUE(sleeper.pauses.empty());
}

// Digests are compared without regard to case, so a catalogue entry written in capitals still
// matches the computed one.
TEST_F(FetchPack, DigestInCapitalsMatches) {
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  pack.sha256 = upper;
  server.script("/vad-pack.zip", {{.body = body}});
  EXPECT_TRUE(std::holds_alternative<Fetched>(fetch()));
}

// A 404 counts as permanent, so the first answer ends the fetch, with no partial archive left
// behind.
TEST_F(FetchPack, NotFoundFailsAfterOneAttempt) {
  server.script("/vad-pack.zip", {{.status = 404}});
  EXPECT_EQ(failure_of(fetch()), "failed to download " + address +
                                     " after 1 attempts: HTTP 404 Not Found for " + address);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(root / "vad-pack.zip.part"));
}

// Seven attempts have six pauses between them, and none follows the last failure. The number in a
// "Retry" line is that of the attempt about to start, so "Retry 2" goes with the 1 second pause
// and "Retry 7" with the 30 second one.
TEST_F(FetchPack, ServiceUnavailableIsTriedSevenTimesWithGrowingPauses) {
  vorma::testing::LogCapture logs;
  server.script("/vad-pack.zip", {{.status = 503}});

  EXPECT_EQ(failure_of(fetch()), "failed to download " + address +
                                     " after 7 attempts: HTTP 503 Service Unavailable for " +
                                     address);
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_EQ(sleeper.pauses, (std::vector<long>{1, 2, 4, 8, 16, 30}));
  EXPECT_TRUE(logs.contains("Retry 2 for " + address + " after 1s"));
  EXPECT_TRUE(logs.contains("Retry 7 for " + address + " after 30s"));
  EXPECT_TRUE(logs.contains("Zip download attempt 7 failed for " + address +
                            " (Transient): HTTP 503 Service Unavailable for " + address));
}

TEST_F(FetchPack, StatusDecidesHowOftenItIsTried) {
  // 408, 429 and both ends of the 5xx range are tried the full seven times. 499 sits just below
  // that range and gets one attempt, as does 301, which is treated as a failure.
  const std::vector<std::pair<int, std::size_t>> cases = {{408, 7}, {429, 7}, {500, 7}, {599, 7},
                                                          {403, 1}, {301, 1}, {499, 1}};
  for (const auto& [status, attempts] : cases) {
    // A new server for each status starts its request list at zero, so the count belongs to this
    // case alone.
    LocalHttpServer fresh;
    fresh.script("/vad-pack.zip", {{.status = status}});
    auto client = http::HttpClient::create({.timeout = std::nullopt});
    RecordingSleeper quiet;
    const auto outcome = fetch_pack(*client, root, pack, {}, token,
                                    FetchOptions{.base_url = fresh.base(), .sleeper = &quiet});
    EXPECT_TRUE(std::holds_alternative<FetchFailed>(outcome)) << status;
    EXPECT_EQ(fresh.requests().size(), attempts) << status;
  }
}

TEST_F(FetchPack, UnknownStatusNamesNoReason) {
  server.script("/vad-pack.zip", {{.status = 499}});
  EXPECT_EQ(failure_of(fetch()), "failed to download " + address +
                                     " after 1 attempts: HTTP 499 <unknown status code> for " +
                                     address);
}

// A mismatch is retried, but only up to three attempts, with two pauses between them. The message
// names the catalogue's digest first and the computed one second.
TEST_F(FetchPack, WrongDigestIsTriedThreeTimesAndEachArchiveDeleted) {
  vorma::testing::LogCapture logs;
  server.script("/vad-pack.zip", {{.body = "not the pack"}});

  const std::string computed = sha256_hex("not the pack");
  EXPECT_EQ(failure_of(fetch()), "failed to download " + address + " after 3 attempts: " +
                                     "sha256 mismatch: expected " + digest + ", got " + computed);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(sleeper.pauses, (std::vector<long>{1, 2}));
  EXPECT_FALSE(fs::exists(root / "vad-pack.zip.part"));
  EXPECT_TRUE(logs.contains("Zip checksum attempt 1 failed for " + address +
                            ": sha256 mismatch: expected "));
}

// The attempts are counted together, not by kind. The 503 and the 502 use up attempts 1 and 2, so
// the mismatch arrives at attempt 3, already the limit for its kind, and gets no further try
// although a transient failure would.
TEST_F(FetchPack, MismatchAfterTwoTransientFailuresEndsAtTheThirdAttempt) {
  server.script("/vad-pack.zip", {{.status = 503}, {.status = 502}, {.body = "wrong"}});
  EXPECT_TRUE(failure_of(fetch()).find(" after 3 attempts: sha256 mismatch") != std::string::npos);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(FetchPack, TransientFailureThenSuccess) {
  server.script("/vad-pack.zip", {{.status = 503}, {.body = body}});
  EXPECT_TRUE(std::holds_alternative<Fetched>(fetch()));
  EXPECT_EQ(sleeper.pauses, (std::vector<long>{1}));
}

// With no length announced the total stays 0 in every report, the closing one included, so a
// receiver cannot take the total as the sign of completion.
TEST_F(FetchPack, WithoutALengthTheTotalIsZero) {
  server.script("/vad-pack.zip", {{.body = body, .omit_length = true}});
  EXPECT_TRUE(std::holds_alternative<Fetched>(fetch()));
  EXPECT_EQ(reports, (std::vector<Report>{{0, 0}, {body.size(), 0}}));
}

// One mebibyte is twice the spacing of 524288 bytes, yet only one report falls between the first
// and the last. Its exact count depends on how the bytes arrive in chunks, so it is only checked
// to be at least the spacing.
TEST_F(FetchPack, ReportsAreSpacedByHalfAMebibyte) {
  body = std::string(1048576, 'x');
  digest = sha256_hex(body);
  pack.sha256 = digest;
  server.script("/vad-pack.zip", {{.body = body}});
  ASSERT_TRUE(std::holds_alternative<Fetched>(fetch()));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.front(), (Report{0, 1048576}));
  EXPECT_GE(reports[1].received, 524288u);
  EXPECT_EQ(reports.back(), (Report{1048576, 1048576}));

  // Reports pile up over fetches, so the first run's are dropped. 300 KiB is 307200 bytes, less
  // than the spacing, which leaves only the opening and the closing report.
  reports.clear();
  body = std::string(300 * 1024, 'y');
  digest = sha256_hex(body);
  pack.sha256 = digest;
  server.script("/vad-pack.zip", {{.body = body}});
  ASSERT_TRUE(std::holds_alternative<Fetched>(fetch()));
  EXPECT_EQ(reports, (std::vector<Report>{{0, body.size()}, {body.size(), body.size()}}));
}

// The first answer goes silent after 1000 of 70010 bytes. The 300 ms read limit turns that silence
// into an error, and the second attempt receives the whole body.
TEST_F(FetchPack, AStalledBodyIsATransientStreamError) {
  vorma::testing::LogCapture logs;
  server.script("/vad-pack.zip", {{.body = body, .stall_after = 1000}, {.body = body}});
  EXPECT_TRUE(std::holds_alternative<Fetched>(fetch(std::chrono::milliseconds(300))));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(logs.contains("Zip download attempt 1 failed for " + address +
                            " (Transient): stream error: "));
}

TEST_F(FetchPack, NoServerIsATransientRequestFailure) {
  int port = 0;
  {
    // Starting a server and letting it go at the end of the block yields a port that was free a
    // moment ago and on which nothing listens any more, so connecting fails.
    LocalHttpServer gone;
    port = gone.port();
  }
  auto client = http::HttpClient::create({.timeout = std::nullopt});
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto outcome = fetch_pack(*client, root, pack, {}, token,
                                  FetchOptions{.base_url = base, .sleeper = &sleeper});
  EXPECT_TRUE(failure_of(outcome).starts_with("failed to download " + base +
                                              "/vad-pack.zip after 7 attempts: HTTP request "
                                              "failed: "))
      << failure_of(outcome);
}

// While it retries a server that gave no answer the fetch says so, before
// its first pause, and says so no more once the server answers; a server that
// answers with an error is reachable.
TEST_F(FetchPack, RetryingAServerThatGivesNoAnswerIsToldBeforeThePause) {
  struct Case {
    const char* name;
    // 1000 is far above the seven attempts a fetch makes, so it stands for a server that never
    // answers.
    int silent;                          // connections hung up on first
    std::vector<CannedResponse> answers; // then
    bool fetched;
    std::vector<std::string> told;
  };
  // In the second case connection 1 is dropped, which gives "unreachable" and the 1 second pause.
  // The 503 is an answer, so "reached" comes before the 2 second pause, and the archive that
  // follows tells nothing new.
  const Case cases[] = {
      {"no answer, then the archive",
       2,
       {{.body = body}},
       true,
       {"unreachable", "pause 1s", "pause 2s", "reached"}},
      {"no answer, then a busy server, then the archive",
       1,
       {{.status = 503}, {.body = body}},
       true,
       {"unreachable", "pause 1s", "reached", "pause 2s"}},
      {"a busy server only",
       0,
       {{.status = 503}},
       false,
       {"pause 1s", "pause 2s", "pause 4s", "pause 8s", "pause 16s", "pause 30s"}},
      {"the archive at once", 0, {{.body = body}}, true, {}},
      // The failure ends it: nothing more is told (the pack is marked failed).
      {"no answer ever",
       1000,
       {{.body = body}},
       false,
       {"unreachable", "pause 1s", "pause 2s", "pause 4s", "pause 8s", "pause 16s", "pause 30s"}},
  };
  auto client = http::HttpClient::create({.timeout = std::nullopt});
  ASSERT_TRUE(client);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HangsUpFirst answering(c.silent);
    answering.script("/vad-pack.zip", c.answers);
    // Both the sleeper and the reach callback write to this one list, which is what makes the
    // order of news and pauses checkable.
    std::vector<std::string> told;
    RecordingSleeper pauses;
    pauses.told = &told;
    const FetchOutcome outcome = fetch_pack(
        *client, root, pack, {}, token,
        FetchOptions{.base_url = answering.base(), .sleeper = &pauses, .reach = [&](bool no) {
                       told.push_back(no ? "unreachable" : "reached");
                     }});
    EXPECT_EQ(std::holds_alternative<Fetched>(outcome), c.fetched) << failure_of(outcome);
    EXPECT_EQ(told, c.told);
  }
}

// A plain file stands where a parent folder is needed, so creating the models folder fails. That
// happens before any network use, hence the empty request list.
TEST_F(FetchPack, AModelsFolderThatCannotBeMadeFailsWithoutARequest) {
  write_file(dir.path() / "blocker", "a file where the folder should be");
  root = dir.path() / "blocker" / "Models";
  EXPECT_TRUE(failure_of(fetch()).starts_with("failed to create dir " + root.string() + ": "));
  EXPECT_TRUE(server.requests().empty());
}

// The sleeper cancels inside the first pause, and the token is read again before a second request
// could go out.
TEST_F(FetchPack, CancelDuringAPauseSendsNoFurtherRequest) {
  server.script("/vad-pack.zip", {{.status = 503}});
  sleeper.cancel_on_sleep = token;
  EXPECT_TRUE(std::holds_alternative<FetchCancelled>(fetch()));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Unlike a failed attempt, a cancelled one leaves its partial archive; the next fetch of the pack
// clears it away.
TEST_F(FetchPack, CancelDuringTheBodyStopsAndLeavesThePartialArchive) {
  server.script("/vad-pack.zip", {{.body = body, .stall_after = 5000}});
  std::thread canceller([&] {
    server.wait_for_requests(1);
    // Let the first bytes land before pulling the plug.
    for (int i = 0; i < 200 && !fs::exists(root / "vad-pack.zip.part"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    token.cancel();
  });
  // The server stalls after 5000 bytes, and the 30 second read limit is long enough that the
  // cancel, not a time-out, ends the attempt. The canceller waits about 2 seconds at most for the
  // archive to appear, then cancels in either case.
  const FetchOutcome outcome = fetch(std::chrono::seconds(30));
  canceller.join();
  EXPECT_TRUE(std::holds_alternative<FetchCancelled>(outcome));
  EXPECT_TRUE(fs::exists(root / "vad-pack.zip.part"));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Attempt 6 waits 16 seconds; doubling again would give 32 for attempt 7, which is held at 30, as
// are all later ones tried here.
TEST(RetryPause, DoublesFromOneSecondUpToThirty) {
  std::vector<long> pauses;
  for (int attempt = 2; attempt <= 9; ++attempt)
    pauses.push_back(retry_pause(attempt).count());
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(ModelServerBase, EnvironmentOverridesOnlyWithASafeAddress) {
  const char* before = std::getenv("VORMA_MODEL_BASE");
  // The value is copied into a string because the pointer from `getenv` may no longer be valid
  // once the variable is changed.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;

  ::unsetenv("VORMA_MODEL_BASE");
  const std::string built_in = model_server_base();
  EXPECT_TRUE(built_in.starts_with("https://")) << built_in;
  EXPECT_FALSE(built_in.ends_with("/"));
  ::setenv("VORMA_MODEL_BASE", "http://127.0.0.1:8123/", 1);
  EXPECT_EQ(model_server_base(), "http://127.0.0.1:8123");
  ::setenv("VORMA_MODEL_BASE", "https://mirror.example", 1);
  EXPECT_EQ(model_server_base(), "https://mirror.example");
  ::setenv("VORMA_MODEL_BASE", "http://mirror.example", 1);
  EXPECT_EQ(model_server_base(), built_in);

  // Puts the environment back for the tests that run later in the same process. The checks above
  // are EXPECTs, which do not leave the function on failure, so this point is reached even when
  // one fails.
  if (saved)
    ::setenv("VORMA_MODEL_BASE", saved->c_str(), 1);
  else
    ::unsetenv("VORMA_MODEL_BASE");
}

} // namespace
} // namespace vorma::app
