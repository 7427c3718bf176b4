// The values an import is made of, shared by the file side, the import
// session, the batch and the commands: what to import, why an import was not
// started, how it ended, and the slot that names the import running now.
//
//   ImportRequest request{.path = "/home/me/call.m4a"};
//   if (auto refused = ...; !refused) emit_import_rejected(app, admit_error_text(refused.error()));
//   auto slot = app.managed_or_make<ActiveImportSlot>();
//   { auto held = slot->lock(); if (*held) held->value()->cancel->store(true); }
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::engine {

// A recording the user's phone or watch made, handed over by the sync engine.
struct CompanionImport {
  std::string meeting_id;    // the device's choice, used instead of a fresh id
  std::string file_name;     // the recording's own name on the device
  double recorded_start = 0; // seconds since the Unix epoch
  bool watch = false;
  bool operator==(const CompanionImport&) const = default;
};

// One file to import.
struct ImportRequest {
  std::filesystem::path path;
  std::optional<CompanionImport> companion;
  // The failed import row this one runs again: it goes once the new run has
  // finished, and stays when the new run is refused or does not finish.
  std::optional<std::string> replaces;
  bool operator==(const ImportRequest&) const = default;
};

// Why an import was not started.
struct AdmitError {
  enum class Kind { Busy, ModelsNotReady, Rejected, Failed, StartFailed };
  Kind kind = Kind::Failed;
  std::string text; // Rejected and Failed only

  static AdmitError busy() { return {Kind::Busy, {}}; }
  static AdmitError models_not_ready() { return {Kind::ModelsNotReady, {}}; }
  static AdmitError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
  static AdmitError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static AdmitError start_failed() { return {Kind::StartFailed, {}}; }
  bool operator==(const AdmitError&) const = default;
};

// The sentence the user reads: Busy "A recording or import is already in
// progress.", ModelsNotReady "Models aren't ready yet. Finish downloading
// before importing.", StartFailed "Couldn't start the import.", Rejected and
// Failed their own text.
std::string admit_error_text(const AdmitError& error);

// How an import session ended: Finished (the meeting is complete), Failed
// ("import:error" was sent, no meeting remains), Cancelled (no meeting remains).
enum class ImportOutcome { Finished, Failed, Cancelled };

std::string_view import_outcome_name(ImportOutcome outcome); // "imported", "failed", "cancelled"

// What became of a phone or watch recording, as the sync engine reads it.
enum class CompanionImportState : std::uint8_t {
  Refused = 0,  // the file itself could not be imported
  Rejected = 1, // refused for another reason
  Queued = 2,
  Requeued = 3, // put back after a recording start pre-empted it
  Running = 4,
  Imported = 5,
  Cancelled = 6,
  Dropped = 7,
  Failed = 8,
};
inline constexpr std::uint8_t kNoCompanionState = 255;

// What "import:started" told the pages about the import running now, kept
// for a page that loads while it runs.
struct ImportAnnouncement {
  std::optional<std::string> file_name;
  std::optional<std::string> title;
  std::uint64_t total_ms = 0;
  std::uint64_t size_bytes = 0;
  bool from_phone = false;
  std::chrono::steady_clock::time_point at{}; // when it was sent
};

// The import running now: its meeting, the flag that asks it to stop at its
// next cancellation point, and what was announced of it (none until then).
struct ActiveImport {
  std::string meeting_id;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::optional<ImportAnnouncement> announced = std::nullopt;
};

// The process's one active-import slot (registered on the application handle,
// `managed_or_make`). Where the batch lock is held too, this lock is taken
// inside it, never the other way round.
class ActiveImportSlot {
public:
  class Guard {
  public:
    std::optional<ActiveImport>& operator*() const { return *value_; }
    std::optional<ActiveImport>* operator->() const { return value_; }

  private:
    friend class ActiveImportSlot;
    Guard(std::mutex& mutex, std::optional<ActiveImport>& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<ActiveImport>* value_;
  };

  Guard lock() { return Guard(mutex_, value_); }

private:
  std::mutex mutex_;
  std::optional<ActiveImport> value_;
};

} // namespace vorma::app::engine
