// A worker set whose four "workers" are only channels the test reads: what
// the engine host sends to the lane and commit workers, in order.
//
//   PipelineSlot slot;
//   auto workers = testing::install_channel_workers(slot);
//   ... code under test sends ...
//   EXPECT_EQ(testing::commit_trace(workers.mic_commit), (Trace{"SetVocabulary(2)"}));
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/engine/in_process/pipeline_slot.h"
#include "vorma-core/channel.h"
#include "vorma-engine/models/loaded_pipeline.h"

namespace vorma::app::engine::testing {

struct ChannelWorkers {
  channel::Receiver<vorma::engine::LaneMessage> mic;
  channel::Receiver<vorma::engine::LaneMessage> sys;
  channel::Receiver<vorma::engine::QueuedCommit> mic_commit;
  channel::Receiver<vorma::engine::QueuedCommit> sys_commit;
};

// Puts a worker set of bare channels into `slot`; no thread runs behind them.
inline ChannelWorkers
install_channel_workers(PipelineSlot& slot,
                        std::size_t lane_capacity = vorma::engine::kLaneChannelCapacity) {
  auto mic = channel::make_bounded<vorma::engine::LaneMessage>(lane_capacity);
  auto sys = channel::make_bounded<vorma::engine::LaneMessage>(lane_capacity);
  auto mic_commit =
      channel::make_bounded<vorma::engine::QueuedCommit>(vorma::engine::kCommitChannelCapacity);
  auto sys_commit =
      channel::make_bounded<vorma::engine::QueuedCommit>(vorma::engine::kCommitChannelCapacity);
  slot.lock()->emplace(LivePipeline{
      vorma::engine::LoadedPipeline{vorma::engine::InferenceWorker{std::move(mic.sender), {}},
                                    vorma::engine::InferenceWorker{std::move(sys.sender), {}},
                                    vorma::engine::CommitWorker{std::move(mic_commit.sender), {}},
                                    vorma::engine::CommitWorker{std::move(sys_commit.sender), {}},
                                    inference::AsrVariant::V2},
      nullptr});
  return {std::move(mic.receiver), std::move(sys.receiver), std::move(mic_commit.receiver),
          std::move(sys_commit.receiver)};
}

using Trace = std::vector<std::string>;

// Every control message waiting on a commit channel, as "SetSpotter(bundle)",
// "SetTokenizer(none)", "SetVocabulary(3)" (the term count), ...
inline Trace commit_trace(channel::Receiver<vorma::engine::QueuedCommit>& commits) {
  namespace msg = vorma::engine::commit_msg;
  Trace trace;
  while (auto next = commits.try_recv()) {
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, msg::SetSpotter>)
            trace.push_back(m.spotter ? "SetSpotter(bundle)" : "SetSpotter(none)");
          else if constexpr (std::is_same_v<M, msg::SetTokenizer>)
            trace.push_back(m.tokenizer ? "SetTokenizer(bundle)" : "SetTokenizer(none)");
          else if constexpr (std::is_same_v<M, msg::SetVocabulary>)
            trace.push_back("SetVocabulary(" + std::to_string(m.terms.size()) + ")");
          else
            trace.push_back("other");
        },
        next->message);
  }
  return trace;
}

// Every message waiting on a lane channel: "Audio(<samples>)", "SetVocabulary(<terms>)",
// or "other".
inline Trace lane_trace(channel::Receiver<vorma::engine::LaneMessage>& lane) {
  Trace trace;
  while (auto next = lane.try_recv()) {
    if (const auto* block = std::get_if<vorma::engine::AudioBlock>(&next->kind))
      trace.push_back("Audio(" + std::to_string(block->samples.size()) + ")");
    else if (const auto* vocab = std::get_if<vorma::engine::lane_msg::SetVocabulary>(&next->kind))
      trace.push_back("SetVocabulary(" + std::to_string(vocab->terms.size()) + ")");
    else
      trace.push_back("other");
  }
  return trace;
}

} // namespace vorma::app::engine::testing
