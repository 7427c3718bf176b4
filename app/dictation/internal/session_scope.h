// What a dictation session holds while it listens, each released however
// the session ends, also when it is unwound by a fault: the output mute, the
// Escape key, the audio source, and the stream worker with its channel.
//
//   MuteHold mute(host);
//   WorkerScope worker(parts);          // the worker runs
//   worker.send(WorkerMessage::flush());
//   worker.finish();                    // channel closed, joined, its fault raised here
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "app/dictation/internal/session_host.h"
#include "app/dictation/stream_worker.h"

namespace vorma::app::dictation::internal {

// The output mute this session made; lifted once.
class MuteHold {
public:
  explicit MuteHold(SessionHost& host) : host_(host) {}
  ~MuteHold() { restore(); }
  MuteHold(const MuteHold&) = delete;
  MuteHold& operator=(const MuteHold&) = delete;
  void set(bool muted_by_dictation) { muted_ = muted_by_dictation; }
  void restore();

private:
  SessionHost& host_;
  bool muted_ = false;
  bool restored_ = false;
};

// The Escape key armed on the UI thread; the disarm is posted once.
class EscapeHold {
public:
  explicit EscapeHold(SessionHost& host) : host_(host) {}
  ~EscapeHold() { release(); }
  EscapeHold(const EscapeHold&) = delete;
  EscapeHold& operator=(const EscapeHold&) = delete;
  void arm();
  void release();

private:
  SessionHost& host_;
  std::shared_ptr<std::atomic<bool>> armed_ = std::make_shared<std::atomic<bool>>(false);
  bool posted_ = false;
};

// The audio source, closed once.
class SourceHold {
public:
  explicit SourceHold(std::unique_ptr<AudioSource> source) : source_(std::move(source)) {}
  ~SourceHold() { close(); }
  SourceHold(const SourceHold&) = delete;
  SourceHold& operator=(const SourceHold&) = delete;
  AudioSource& operator*() { return *source_; }
  AudioSource* operator->() { return source_.get(); }
  void close();

private:
  std::unique_ptr<AudioSource> source_;
  bool closed_ = false;
};

// The stream worker on a thread of its own, fed through a bounded channel.
class WorkerScope {
public:
  // Starts the worker; `parts.audio` and `parts.stop` are filled in here.
  explicit WorkerScope(StreamWorkerParts parts);
  // On an unwind: the worker stops at its next message and is joined.
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;

  // False when the worker is gone. Waits only while 512 messages are queued.
  bool send(WorkerMessage message);
  // The worker drops what is queued and ends.
  void stop() { stop_->store(true); }
  // Closes the channel, waits for the worker and raises its fault here.
  void finish();

private:
  channel::Sender<WorkerMessage> sender_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::exception_ptr fault_;
  std::thread thread_;
};

} // namespace vorma::app::dictation::internal
