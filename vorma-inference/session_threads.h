// How many intra-operation threads each kind of recognition session gets, from
// the number of cores the process may run on.
//
//   const SessionThreads threads = session_threads(available_cores());
//   load_model({.intra_threads = threads.batch}, folder / "encoder.int8.onnx");
//
// While a meeting records, each of the two lanes may at the same moment run a
// batch recognition (front end and encoder, then its decode loop) on its commit
// worker, and a preview step or the split embedder on its lane worker. The
// counts give those four the cores once (2 x batch + 2 x preview <= cores from
// four cores up), so a lane never waits for threads the other lane holds, and a
// session's threads never queue behind each other on a busy machine. The decode
// loop's sessions run one small step at a time: a thread pool would cost more
// to wake than it saves, so they get one thread.
#pragma once

#include <cstdint>

namespace vorma::inference {

struct SessionThreads {
  // Batch front end and encoder (TDT preprocessor and encoder, CTC mel and
  // encoder, the vocabulary's CTC models).
  std::uint64_t batch = 1;
  // TDT decoder and joint: one run per decoding step.
  std::uint64_t decode_step = 1;
  // Streaming preview sessions.
  std::uint64_t preview = 1;
  // Split embedder front end and trunk (on the lane worker, between previews).
  std::uint64_t split_embedder = 1;
  // Voice activity: one 0.26 s chunk at a time.
  std::uint64_t vad = 1;

  friend bool operator==(const SessionThreads&, const SessionThreads&) = default;
};

// A pure function of the core count; 0 counts as 1. Every count is at least 1.
SessionThreads session_threads(std::uint64_t cores);

// Cores this process may run on (its affinity mask, so `taskset` counts), at least 1.
std::uint64_t available_cores();

} // namespace vorma::inference
