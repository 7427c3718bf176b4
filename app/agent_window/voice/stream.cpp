#include "app/agent_window/voice/stream.h"

#include <deque>

#include "app/agent_window/voice/chunk_speech.h"
#include "vorma-core/log.h"
#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::voice::stream";
constexpr std::string_view kTaskTarget = "agent_window::voice::stream::task";

using Clock = std::chrono::steady_clock;

bool blank(std::string_view text) {
  return inference::vocab::unicode::trim_white_space(text).empty();
}

std::optional<std::string> joined(const std::vector<std::string>& first,
                                  const std::vector<std::string>& second = {}) {
  std::string text;
  for (const auto* list : {&first, &second})
    for (const std::string& part : *list) {
      if (part.empty()) continue;
      if (!text.empty()) text += ' ';
      text += part;
    }
  if (text.empty()) return std::nullopt;
  return text;
}

void log_refusal(std::string_view target, const SpeechRefusal& refusal) {
  log::warn(target, "agent voice: {}", refusal.display());
}

} // namespace

// The task's side of one stream: what it receives and which generation it serves.
struct TurnVoice::Stream {
  channel::Receiver<StreamMessage> receiver;
  CancelFlag cancel;
  std::uint64_t generation = 0;
  std::string initial;
  bool complete = false;
  bool release = false;
  // Messages of a later generation, in arrival order, for when it is served.
  std::deque<StreamMessage> held_back;
};

TurnVoice::TurnVoice(VoiceMode mode, std::shared_ptr<VoiceRuntime> runtime,
                     std::shared_ptr<StreamDriver> driver, TaskStarter start_task)
    : mode_(mode), runtime_(std::move(runtime)), driver_(std::move(driver)),
      start_task_(std::move(start_task)) {}

TurnVoice::Change TurnVoice::spoken_piece(std::string_view piece) {
  if (mode_ == VoiceMode::Off || !runtime_) return {};
  // A held voice says nothing yet, so only a streamed one is refused now.
  const bool heard = mode_ == VoiceMode::Stream && runtime_->heard_check().recogniser_would_hear();
  Change change;
  bool refused_now = false;
  PendingStream opened;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return {};
    if (state_ == StreamState::None && heard) {
      refused_now = !refused_;
      refused_ = true;
    } else if (state_ == StreamState::Streaming && sender_ && spoken_open_) {
      spoken_ += piece;
      sender_->send({std::string(piece), generation_});
    } else if (state_ == StreamState::None && !refused_ && !spoken_complete_) {
      if (mode_ == VoiceMode::Stream) {
        opened = make_stream_locked(std::string(piece), /*complete=*/false, /*release=*/false);
        change.turn_changed = true;
      } else {
        held_ += piece;
      }
    }
  }
  if (refused_now) log_refusal(kTarget, {SpeechRefusal::Kind::HeardByRecogniser});
  if (opened) {
    if (driver_) driver_->mark(TimingMark::SpokenOpened, Clock::now());
    std::move(opened).start();
  }
  return change;
}

TurnVoice::Change TurnVoice::spoken_closed() {
  if (mode_ == VoiceMode::Off) return {};
  Change change{.turn_changed = true};
  std::lock_guard lock(mutex_);
  if (stopped_) return change;
  if (state_ == StreamState::None && !spoken_complete_) {
    spoken_complete_ = true;
    change.voice_due = can_voice_held_locked();
  } else if (state_ == StreamState::Streaming && spoken_open_) {
    spoken_open_ = false;
    if (sender_) sender_->send({std::nullopt, generation_});
  }
  return change;
}

TurnVoice::Change TurnVoice::spoken_restart() {
  if (mode_ == VoiceMode::Off) return {};
  std::lock_guard lock(mutex_);
  // A stopped voice stays stopped, whatever the agent writes next.
  if (stopped_) return {};
  switch (state_) {
  case StreamState::None:
    held_.clear();
    spoken_complete_ = false;
    break;
  case StreamState::Streaming:
    // The live stream's speech ends; its task serves the new generation next.
    cancel_->store(true);
    cancel_ = fresh_cancel_flag();
    spoken_open_ = true;
    ++generation_;
    spoken_.clear();
    voicing_.reset();
    break;
  case StreamState::Finished:
    state_ = StreamState::None;
    sender_.reset();
    held_.clear();
    spoken_complete_ = false;
    ++generation_;
    spoken_.clear();
    break;
  }
  return {};
}

bool TurnVoice::voice_held_text(bool release) {
  PendingStream stream = take_held_text(release);
  if (!stream) return false;
  std::move(stream).start();
  return true;
}

TurnVoice::PendingStream TurnVoice::take_held_text(bool release) {
  std::lock_guard lock(mutex_);
  if (!can_voice_held_locked()) return {};
  std::string text = std::move(held_);
  held_.clear();
  return make_stream_locked(std::move(text), /*complete=*/true, release);
}

bool TurnVoice::refuse() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || refused_ || state_ != StreamState::None) return false;
    refused_ = true;
  }
  log_refusal(kTarget, {SpeechRefusal::Kind::HeardByRecogniser});
  return true;
}

bool TurnVoice::stop() {
  std::lock_guard lock(mutex_);
  if (mode_ == VoiceMode::Off || stopped_ || refused_) return false;
  bool stopped_something = voiceable_locked();
  stopped_ = true;
  if (state_ != StreamState::None) {
    cancel_->store(true);
    stopped_something = true;
  }
  return stopped_something;
}

bool TurnVoice::has_voiceable_text() const {
  std::lock_guard lock(mutex_);
  return voiceable_locked();
}

bool TurnVoice::streaming() const {
  std::lock_guard lock(mutex_);
  return state_ == StreamState::Streaming;
}

bool TurnVoice::streamed() const {
  std::lock_guard lock(mutex_);
  return ever_streamed_;
}

bool TurnVoice::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool TurnVoice::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

bool TurnVoice::preparing() const {
  std::lock_guard lock(mutex_);
  return state_ == StreamState::Streaming && !first_sample_ && !stopped_;
}

std::optional<std::string> TurnVoice::drain_voice_text() const {
  std::lock_guard lock(mutex_);
  return joined(said_texts_);
}

StreamStanding TurnVoice::standing() const {
  std::lock_guard lock(mutex_);
  StreamStanding standing{.cut = stopped_};
  switch (state_) {
  case StreamState::None: standing.shape = StreamStanding::Shape::Unopened; break;
  case StreamState::Streaming: standing.shape = StreamStanding::Shape::Voicing; break;
  case StreamState::Finished:
    standing.shape = StreamStanding::Shape::Finished;
    standing.every_part_heard = heard_to_end_;
    break;
  }
  return standing;
}

void TurnVoice::wait_quiet() const {
  std::unique_lock lock(mutex_);
  quiet_.wait(lock, [&] { return !task_running_; });
}

bool TurnVoice::voiceable_locked() const {
  return !stopped_ && !refused_ && state_ == StreamState::None && !blank(held_);
}

bool TurnVoice::can_voice_held_locked() const {
  return mode_ == VoiceMode::Hold && spoken_complete_ && voiceable_locked();
}

TurnVoice::PendingStream TurnVoice::make_stream_locked(std::string initial, bool complete,
                                                       bool release) {
  auto [sender, receiver] = channel::make_channel<StreamMessage>(0);
  sender_ = std::move(sender);
  state_ = StreamState::Streaming;
  ever_streamed_ = true;
  spoken_open_ = !complete;
  spoken_ = initial;
  voicing_.reset();
  first_sample_ = false;
  auto stream = std::make_shared<Stream>(Stream{.receiver = std::move(receiver),
                                                .cancel = cancel_,
                                                .generation = generation_,
                                                .initial = std::move(initial),
                                                .complete = complete,
                                                .release = release,
                                                .held_back = {}});
  task_running_ = true;
  return PendingStream(shared_from_this(), std::move(stream));
}

void TurnVoice::PendingStream::start() && {
  const std::shared_ptr<TurnVoice> voice = std::move(voice_);
  const std::shared_ptr<Stream> stream = std::move(stream_);
  if (!voice) return;
  if (!voice->start_task_([voice, stream] { voice->run_stream(stream); })) voice->end_unstarted();
}

void TurnVoice::run_stream(std::shared_ptr<Stream> stream) {
  while (serve_generation(*stream)) {
  }
  {
    std::lock_guard lock(mutex_);
    task_running_ = false;
  }
  quiet_.notify_all();
}

void TurnVoice::end_unstarted() {
  log::info(kTarget, "agent voice: vorma is shutting down, so the answer is not said");
  StreamEnd end;
  {
    std::lock_guard lock(mutex_);
    state_ = StreamState::Finished;
    sender_.reset();
    spoken_open_ = false;
    voicing_.reset();
    heard_to_end_ = false;
    end.said = joined(said_texts_);
  }
  if (driver_) driver_->ended(end);
  {
    std::lock_guard lock(mutex_);
    task_running_ = false;
  }
  quiet_.notify_all();
}

void TurnVoice::report_progress(std::uint64_t generation, std::size_t end,
                                const std::optional<std::string>& said_part) {
  std::optional<TurnVoicing> voicing;
  std::optional<std::string> said;
  {
    std::lock_guard lock(mutex_);
    if (generation == generation_) {
      const std::uint64_t at = voicing_offset(spoken_, end);
      if (said_part) said_parts_.push_back(*said_part);
      voicing_ = TurnVoicing{said_part ? at : (voicing_ ? voicing_->heard : 0), at};
      voicing = voicing_;
      said = joined(said_texts_, said_parts_);
    }
  }
  if (!driver_) return;
  if (voicing)
    driver_->progress(*voicing, said);
  else
    driver_->stale();
}

bool TurnVoice::serve_generation(Stream& stream) {
  const bool may_speak = !driver_ || driver_->may_speak();
  if (stream.release && driver_) driver_->mark(TimingMark::Released, Clock::now());

  std::optional<SpeechRefusal> refusal;
  std::shared_ptr<inference::tts::SpeechSynthesizer> synthesizer;
  std::unique_ptr<VoiceOutput> output;
  std::optional<ChunkSpeaker> speaker;
  if (may_speak && runtime_) {
    const std::string voice = driver_ ? driver_->voice_name() : std::string();
    // An answer's voice takes precedence over a preview.
    runtime_->cancel_one_off();
    if (runtime_->heard_check().recogniser_would_hear())
      refusal = SpeechRefusal{SpeechRefusal::Kind::HeardByRecogniser};
    else if (synthesizer = runtime_->synthesizer(); !synthesizer)
      refusal = SpeechRefusal{SpeechRefusal::Kind::NoPack};

    if (!refusal) {
      const auto chunker = synthesizer->new_chunker();
      ChunkLocator locator{stream.initial};
      std::deque<std::string> queue;
      auto take = [&queue](std::vector<std::string> chunks) {
        for (auto& chunk : chunks)
          queue.push_back(std::move(chunk));
      };
      auto finish_text = [&] {
        if (auto rest = chunker->finish()) queue.push_back(std::move(*rest));
      };
      take(chunker->push(stream.initial));
      bool complete = stream.complete;
      if (complete) finish_text();

      for (;;) {
        if (!queue.empty()) {
          const std::string chunk = std::move(queue.front());
          queue.pop_front();
          const std::size_t end = locator.locate(chunk);
          const auto said = speakable(chunk);
          if (!said) continue;
          if (stream.cancel->load()) break;
          if (!output) {
            if (runtime_->heard_check().recogniser_would_hear()) {
              refusal = SpeechRefusal{SpeechRefusal::Kind::HeardByRecogniser};
              break;
            }
            auto opened = runtime_->open_output(synthesizer->sample_rate(), stream.cancel);
            if (!opened) {
              refusal = SpeechRefusal{SpeechRefusal::Kind::NoDevice, opened.error().message};
              break;
            }
            output = std::move(*opened);
            if (driver_) driver_->mark(TimingMark::DeviceOpen, Clock::now());
            runtime_->utterance_began();
            speaker.emplace(*synthesizer, voice, *output);
          } else if (runtime_->heard_check().recogniser_would_hear()) {
            speaker->stop_with({SpeechRefusal::Kind::HeardByRecogniser});
            break;
          }
          report_progress(stream.generation, end, std::nullopt);
          const ChunkSpeaker::Spoken spoken = speaker->speak(*said);
          if (speaker->first_sample()) {
            std::lock_guard lock(mutex_);
            first_sample_ = true;
          }
          if (spoken == ChunkSpeaker::Spoken::Completely)
            report_progress(stream.generation, end, *said);
          else if (spoken == ChunkSpeaker::Spoken::Stopped)
            break;
          continue;
        }
        if (complete || stream.cancel->load()) break;

        std::optional<StreamMessage> message;
        for (auto it = stream.held_back.begin(); it != stream.held_back.end(); ++it)
          if (it->generation <= stream.generation) {
            message = std::move(*it);
            stream.held_back.erase(it);
            break;
          }
        if (!message) message = stream.receiver.recv_for(kStreamReceiveWait);
        if (!message) {
          if (stream.receiver.disconnected()) {
            finish_text();
            complete = true;
          }
          continue;
        }
        if (message->generation > stream.generation) {
          stream.held_back.push_back(std::move(*message));
        } else if (message->generation == stream.generation) {
          if (message->text) {
            locator.append(*message->text);
            take(chunker->push(*message->text));
          } else {
            finish_text();
            complete = true;
          }
        }
      }
    }
  }

  std::optional<std::string> said;
  std::optional<Clock::time_point> first_sample;
  if (output) {
    const HeardSpeech heard = speaker->finish();
    said = heard.said();
    first_sample = speaker->first_sample();
    if (!refusal) refusal = speaker->failure();
    runtime_->utterance_ended();
  }
  if (refusal) log_refusal(kTaskTarget, *refusal);
  if (first_sample && driver_) driver_->mark(TimingMark::FirstSample, *first_sample);

  bool newer = false;
  StreamEnd end;
  {
    std::lock_guard lock(mutex_);
    said_parts_.clear();
    voicing_.reset();
    if (said) said_texts_.push_back(*said);
    if (generation_ != stream.generation && state_ == StreamState::Streaming) {
      // The spoken part started again while this generation spoke: serve the new one.
      newer = true;
      stream.generation = generation_;
      stream.cancel = cancel_;
      stream.initial.clear();
      stream.complete = false;
      stream.release = false;
    } else {
      state_ = StreamState::Finished;
      sender_.reset();
      end.said = joined(said_texts_);
      end.completed = said.has_value() && !stream.cancel->load();
      end.refusal = refusal;
      heard_to_end_ = end.completed;
    }
  }
  if (driver_) {
    if (newer)
      driver_->stale();
    else
      driver_->ended(end);
  }
  return newer;
}

} // namespace vorma::app::agent_window
