/*
 * Downloads a model pack's zip into a file beside the pack's folder and accepts it only when its
 * SHA-256 matches the catalogue. fetch_pack clears leftovers, then makes attempts until one
 * succeeds, the token is cancelled or the limit for the last failure's class is reached. Within an
 * attempt the response head opens the file and starts the digest, each chunk is hashed and
 * written, and run() flushes, closes and compares. Success gives the archive's path and its byte
 * count; unpacking is left to the caller.
 */
#include "app/download/pack_fetcher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "vorma-core/log.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "download::fetcher";
// Least number of bytes between two progress reports; run() reports a shorter rest at the end.
constexpr std::uint64_t kReportSpacing = 512 * 1024;
// The model server this build downloads from.
constexpr std::string_view kDefaultModelServer = "https://models.vorma.app";

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileCloser {
  // The result of fclose is lost here, which is why run() closes a finished file by hand.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Sizes are compared first, as this form of std::equal would otherwise read past a shorter b. The
// casts matter because tolower is undefined for negative char values.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Writes the high half of each byte first, so 0x3f becomes "3f"; the result is lower case.
std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

struct AttemptFailure {
  FetchErrorClass error_class = FetchErrorClass::Transient;
  std::string message;
  bool answered = true; // false: no response came from the server
};
using AttemptOutcome = std::variant<Fetched, AttemptFailure, FetchCancelled>;

// Timeouts, rate limits and server errors may pass, so they are tried again. Other refusals, such
// as 404, end the fetch on the spot.
FetchErrorClass class_of_status(long status) {
  if (status == 408 || status == 429 || (status >= 500 && status <= 599))
    return FetchErrorClass::Transient;
  return FetchErrorClass::Permanent;
}

// One GET of the archive, streamed into the archive file and hashed on the way.
class Attempt {
public:
  // Keeps references to all its arguments, so they must outlive the call to run().
  Attempt(const http::HttpClient& client, const PackPaths& paths, const std::string& address,
          const ModelPack& pack, const ProgressReport& report, const CancellationToken& token,
          const std::function<void()>& answered)
      : client_(client), paths_(paths), address_(address), pack_(pack), report_(report),
        token_(token), answered_(answered) {}

  AttemptOutcome run() {
    http::StreamHandler handler;
    handler.on_head = [this](const http::ResponseHead& head) { return on_head(head); };
    handler.on_chunk = [this](std::string_view chunk) { return on_chunk(chunk); };
    handler.cancelled = [this] { return token_.is_cancelled(); };

    http::Request request;
    request.method = "GET";
    request.url = address_;
    const auto ended = client_.stream(request, handler);
    // Asked before looking at the result, so that a transfer broken off by cancelling isn't taken
    // for a network failure and retried.
    if (token_.is_cancelled()) return FetchCancelled{};
    if (!ended) {
      file_.reset();
      // Without a head the server never answered, which is the one case that sets answered to
      // false; a break after the head counts as a reachable server.
      if (!head_seen_)
        return AttemptFailure{FetchErrorClass::Transient,
                              "HTTP request failed: " + ended.error().message, false};
      return failure(FetchErrorClass::Transient, "stream error: " + ended.error().message);
    }
    if (*ended == http::StreamEnd::Cancelled) return FetchCancelled{};
    // Holds the reason a callback gave through stop(). It has to come before the file check,
    // because stop() also closes the file and the reason would be replaced by a vaguer one.
    if (failure_) return std::move(*failure_);
    if (!file_) return failure(FetchErrorClass::Permanent, "write error: no archive file");

    // Covers the bytes since the last spaced report. For 1,300,000 bytes in chunks of 64 KiB,
    // on_chunk reports at 524,288 and 1,048,576, and this line reports 1,300,000.
    if (received_ > last_reported_ && report_) report_(received_, total_);
    // Writes are buffered, so a full disk may show up only here or at the close.
    if (std::fflush(file_.get()) != 0)
      return failure(FetchErrorClass::Permanent, "flush error: " + errno_text(errno));
    // release() comes first so that the deleter doesn't close the file a second time; a stream is
    // finished with even when fclose fails.
    if (std::fclose(file_.release()) != 0)
      return failure(FetchErrorClass::Permanent, "flush error: " + errno_text(errno));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(digest_.get(), digest, &size) != 1)
      return failure(FetchErrorClass::Permanent, "sha256 failed");
    const std::string computed = hex(digest, size);
    // Also catches a body that ended early without a stream error, since its digest differs.
    if (equal_ignoring_ascii_case(computed, pack_.sha256))
      return Fetched{paths_.archive, received_};
    return AttemptFailure{
        FetchErrorClass::Integrity,
        fmt::format("sha256 mismatch: expected {}, got {}", pack_.sha256, computed)};
  }

private:
  static AttemptFailure failure(FetchErrorClass error_class, std::string message) {
    return AttemptFailure{error_class, std::move(message)};
  }

  // Records the failure, closes the file and returns false, so a callback can leave with a single
  // return statement.
  bool stop(FetchErrorClass error_class, std::string message) {
    failure_ = AttemptFailure{error_class, std::move(message)};
    file_.reset();
    return false;
  }

  bool on_head(const http::ResponseHead& head) {
    head_seen_ = true;
    // Told for any status, even a 500: a server that replies is reachable.
    if (answered_) answered_();
    // Tested before the file is opened, so the body of an error page isn't written to the archive.
    if (head.status < 200 || head.status > 299) {
      const std::string_view reason = http::reason_phrase(head.status);
      return stop(class_of_status(head.status),
                  fmt::format("HTTP {} {} for {}", head.status,
                              reason.empty() ? std::string_view("<unknown status code>") : reason,
                              address_));
    }
    // A total of 0 stands for an unknown length.
    total_ = head.content_length.value_or(0);
    // Sets progress back to zero, which on a retry undoes what the failed attempt had shown.
    if (report_) report_(0, total_);

    std::error_code error;
    const fs::path folder = paths_.archive.parent_path();
    fs::create_directories(folder, error);
    if (error)
      return stop(FetchErrorClass::Permanent,
                  fmt::format("failed to create dir {}: {}", folder.string(), error.message()));
    // Mode w empties the file, so no bytes of an earlier attempt remain; e keeps the descriptor
    // from being inherited by programs started meanwhile.
    file_.reset(std::fopen(paths_.archive.c_str(), "wbe"));
    if (!file_)
      return stop(
          FetchErrorClass::Permanent,
          fmt::format("failed to create {}: {}", paths_.archive.string(), errno_text(errno)));
    received_ = 0;
    last_reported_ = 0;
    digest_.reset(EVP_MD_CTX_new());
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1)
      return stop(FetchErrorClass::Permanent, "sha256 unavailable");
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (!file_) return stop(FetchErrorClass::Permanent, "write error: no archive file");
    // The digest covers the bytes as received; the file isn't read back.
    EVP_DigestUpdate(digest_.get(), chunk.data(), chunk.size());
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_.get()) != chunk.size()) {
      // Saved at once, because building the message may change errno.
      const int code = errno;
      return stop(FetchErrorClass::Permanent,
                  "write error: " + (code != 0 ? errno_text(code) : std::string("short write")));
    }
    received_ += chunk.size();
    if (received_ - last_reported_ >= kReportSpacing) {
      last_reported_ = received_;
      if (report_) report_(received_, total_);
    }
    return true;
  }

  const http::HttpClient& client_;
  const PackPaths& paths_;
  const std::string& address_;
  const ModelPack& pack_;
  const ProgressReport& report_;
  const CancellationToken& token_;
  const std::function<void()>& answered_;

  bool head_seen_ = false;
  std::optional<AttemptFailure> failure_;
  File file_;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t last_reported_ = 0;
};

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

} // namespace

// The suffixes are added to the whole name because ids contain dots: replacing the extension of
// "qwen3.5-4b-gguf" would cut it at "qwen3". An id of "a" gives a, a.part and a.zip.part side by
// side.
PackPaths pack_paths(const fs::path& models_root, std::string_view id) {
  PackPaths paths;
  paths.folder = models_root / fs::path(std::string(id));
  paths.staging = fs::path(paths.folder.string() + ".part");
  paths.archive = fs::path(paths.folder.string() + ".zip.part");
  return paths;
}

std::string_view fetch_error_class_name(FetchErrorClass error_class) {
  switch (error_class) {
  case FetchErrorClass::Transient: return "Transient";
  case FetchErrorClass::Integrity: return "Integrity";
  case FetchErrorClass::Permanent: return "Permanent";
  }
  return "Permanent";
}

// Counts all tries, the first included. Seven transient tries mean six pauses of 1, 2, 4, 8, 16
// and 30 seconds, 61 in total.
int attempt_limit(FetchErrorClass error_class) {
  switch (error_class) {
  case FetchErrorClass::Transient: return 7;
  case FetchErrorClass::Integrity: return 3;
  case FetchErrorClass::Permanent: return 1;
  }
  return 1;
}

std::chrono::seconds retry_pause(int attempt) {
  if (attempt < 2) return std::chrono::seconds(0);
  // The power stops at 5, so the shift stays small for any attempt number; 1 << 5 is 32, which the
  // next line cuts to 30.
  const int power = std::min(attempt - 2, 5);
  return std::chrono::seconds(std::min(1 << power, 30));
}

std::string model_server_base() {
  std::string base(kDefaultModelServer);
  if (const char* given = std::getenv("VORMA_MODEL_BASE"); given != nullptr && given[0] != '\0') {
    std::string candidate(given);
    // The address adds its own slash after the base, so trailing ones would double it.
    while (!candidate.empty() && candidate.back() == '/')
      candidate.pop_back();
    // The default is replaced only after the check accepts the given address; otherwise the
    // warning is logged and the default stays.
    if (auto safe = http::require_secure_url(candidate); safe) {
      base = std::move(candidate);
    } else {
      log::warn(kTarget, "Ignoring VORMA_MODEL_BASE: {}", safe.error().message);
    }
  }
  return base;
}

// No limit on the whole transfer, since an archive can be gigabytes in size; a stalled one is
// caught by the limits on connecting and reading.
Result<http::HttpClient> build_fetch_client() {
  return http::HttpClient::create({.timeout = std::nullopt,
                                   .connect_timeout = std::chrono::seconds(30),
                                   .read_timeout = std::chrono::seconds(120)});
}

FetchOutcome fetch_pack(const http::HttpClient& client, const fs::path& models_root,
                        const ModelPack& pack, const ProgressReport& report,
                        const CancellationToken& token, const FetchOptions& options) {
  const PackPaths paths = pack_paths(models_root, pack.id);
  const std::string address = fmt::format("{}/{}.zip", options.base_url, pack.id);

  // Every fetch starts from byte 0: whatever an interrupted run left goes.
  std::error_code ignored;
  // symlink_status doesn't follow links, so a link whose target is gone is still found and
  // removed.
  if (fs::symlink_status(paths.staging, ignored).type() != fs::file_type::not_found)
    fs::remove_all(paths.staging, ignored);
  if (fs::symlink_status(paths.archive, ignored).type() != fs::file_type::not_found)
    fs::remove(paths.archive, ignored);

  std::error_code error;
  const fs::path parent = paths.folder.parent_path();
  fs::create_directories(parent, error);
  if (error)
    return FetchFailed{
        fmt::format("failed to create dir {}: {}", parent.string(), error.message())};

  // Told once the server stops answering, and again once it answers.
  bool told_unreachable = false;
  // Passes on changes only. The state starts as reachable, so a fetch that goes well the first
  // time calls nothing.
  auto tell_reach = [&](bool unreachable) {
    if (!options.reach || unreachable == told_unreachable) return;
    told_unreachable = unreachable;
    options.reach(unreachable);
  };
  const std::function<void()> answered = [&] { tell_reach(false); };

  for (int attempt = 1;; ++attempt) {
    if (token.is_cancelled()) return FetchCancelled{};
    if (attempt >= 2) {
      const auto pause = retry_pause(attempt);
      log::info(kTarget, "Retry {} for {} after {}s", attempt, address, pause.count());
      // The token can't cut a given sleeper short, so it is asked afterwards; the token's own wait
      // returns true as soon as it is cancelled.
      if (options.sleeper != nullptr) {
        options.sleeper->sleep_for(pause);
        if (token.is_cancelled()) return FetchCancelled{};
      } else if (token.wait_for(pause)) {
        return FetchCancelled{};
      }
    }

    AttemptOutcome outcome = Attempt(client, paths, address, pack, report, token, answered).run();
    if (auto* fetched = std::get_if<Fetched>(&outcome)) return std::move(*fetched);
    // The partial archive stays on disk here; the next fetch of this pack removes it before it
    // starts.
    if (std::holds_alternative<FetchCancelled>(outcome)) return FetchCancelled{};

    auto& failure = std::get<AttemptFailure>(outcome);
    // The attempt is a temporary that is already destroyed, so its file is closed by now.
    remove_quietly(paths.archive);
    if (failure.error_class == FetchErrorClass::Integrity) {
      log::warn(kTarget, "Zip checksum attempt {} failed for {}: {}", attempt, address,
                failure.message);
    } else {
      log::warn(kTarget, "Zip download attempt {} failed for {} ({}): {}", attempt, address,
                fetch_error_class_name(failure.error_class), failure.message);
    }
    // The counter runs across all classes, but the limit is that of the latest failure: a checksum
    // mismatch on attempt 4, after three timeouts, ends the fetch because 4 is past the limit of
    // 3.
    if (attempt >= attempt_limit(failure.error_class))
      return FetchFailed{fmt::format("failed to download {} after {} attempts: {}", address,
                                     attempt, failure.message)};
    // Said before the pause: the longest wait for the user is the first one.
    tell_reach(!failure.answered);
  }
}

} // namespace vorma::app
