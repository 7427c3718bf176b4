// Unpacking fetched model archives: each verified zip is unpacked into a
// ".part" staging folder beside its pack's folder, and the complete staging
// folder is then renamed into place, so a pack folder is either whole or
// absent. Entries may only land inside their pack folder: absolute names,
// ".." and drive prefixes, symbolic links and hard links are refused.
//
//   auto failures = run_extract_worker(jobs, status, models_root, token);  // per batch
//   if (auto done = unzip_into(archive, staging); !done) log(done.error().message);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/download/model_catalogue.h"
#include "app/download/pack_fetcher.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"

namespace vorma::app {

// How a batch and its extraction worker change the shared download state;
// each call takes the state's lock itself and emits as the state's owner says.
class BatchStatus {
public:
  virtual ~BatchStatus() = default;
  // A batch begins: its kinds become the batch's kinds, both totals 0, and
  // each of its packs `downloading` with no bytes; then the whole state is published.
  virtual void begin_batch(const std::vector<ModelKind>& kinds) = 0;
  // Publishes the whole state as it stands.
  virtual void publish() = 0;
  // The progress report of one pack's fetch; every pack of a batch shares
  // `last_percent`, the batch percentage last emitted.
  virtual ProgressReport pack_progress(ModelKind kind,
                                       std::shared_ptr<std::atomic<std::uint8_t>> last_percent) = 0;
  // The pack's last attempt failed; emits.
  virtual void mark_failed(ModelKind kind) = 0;
  // Whether the pack's fetch is retrying a server it could not reach; emits a change.
  virtual void mark_unreachable(ModelKind kind, bool unreachable) = 0;
  // The pack's archive is being unpacked; emits.
  virtual void mark_extracting(ModelKind kind) = 0;
  // The pack is installed: a total never announced becomes `received`, the
  // downloaded count equals the total, the batch totals are recomputed; emits.
  virtual void mark_complete(ModelKind kind, std::uint64_t received) = 0;
};

// One fetched archive handed to the worker.
struct ExtractJob {
  std::filesystem::path archive;
  std::uint64_t received = 0;
  std::string id;
  ModelKind kind = ModelKind::Asr;
};

struct ExtractFailure {
  ModelKind kind = ModelKind::Asr;
  std::string text;
  bool operator==(const ExtractFailure&) const = default;
};

// The Linux name of a file the packs carry under a Windows program name
// ("llama-server.exe" -> "llama-server"), or none.
std::optional<std::string_view> linux_program_name(std::string_view file_name);

// Unpacks the zip at `archive` into `destination` (created with its
// ancestors). Stops at the first bad entry; what was written stays. Files keep
// an execute permission the archive gives them; renamed programs get one.
Status unzip_into(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Takes jobs until the batch closes the channel, one at a time in arrival
// order, and answers the failures in the order they happened. After `token`
// fires, queued jobs are dropped and their archives deleted.
std::vector<ExtractFailure> run_extract_worker(channel::Receiver<ExtractJob>& jobs,
                                               BatchStatus& status,
                                               const std::filesystem::path& models_root,
                                               const CancellationToken& token);

} // namespace vorma::app
