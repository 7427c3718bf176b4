// The vocabulary the live speech engine uses, as the vocabulary and correction
// commands reach it: which meeting's vocabulary applies now, the list computed
// for that meeting, and the engine's slot that takes the new list. The two roles
// are small interfaces registered on the application handle by their owners;
// until then the null forms answer (the global terms alone; an engine that
// drops the list).
//
//   LiveVocabulary live = live_vocabulary_of(app);
//   auto terms = live.source->effective_vocabulary(pool, vocabulary_meeting_id(registry), true);
//   live.engine->set_session_vocabulary(std::move(terms));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app
namespace vorma::app::session {
class SessionRegistry;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

using inference::vocab::VocabularyTerm;

// The terms the engine should use for `meeting_id` (none: the global terms
// alone). Never fails: a source that cannot be read is logged and left out.
class EffectiveVocabularySource {
public:
  virtual ~EffectiveVocabularySource() = default;
  virtual std::vector<VocabularyTerm>
  effective_vocabulary(database::DbPool& pool, const std::optional<std::string>& meeting_id,
                       bool include_speaker_names) = 0;
};

// The engine's session vocabulary: takes the list for the utterances that follow,
// or drops it when no session runs. Never fails and never waits for the workers.
class SessionVocabularySink {
public:
  virtual ~SessionVocabularySink() = default;
  virtual void set_session_vocabulary(std::vector<VocabularyTerm> terms) = 0;
};

// The global vocabulary alone, whatever the meeting; a failed read is logged as
// "effective_vocabulary: global pool read failed: {}" and gives no terms.
std::shared_ptr<EffectiveVocabularySource> global_effective_vocabulary();
// Drops every list.
std::shared_ptr<SessionVocabularySink> null_session_vocabulary_sink();

struct LiveVocabulary {
  std::shared_ptr<EffectiveVocabularySource> source = global_effective_vocabulary();
  std::shared_ptr<SessionVocabularySink> engine = null_session_vocabulary_sink();
};

// What is registered on `app` under the two interface types, else the null forms.
LiveVocabulary live_vocabulary_of(const AppHandle& app);

// The meeting whose vocabulary the engine uses: under the session lock, the
// current recording's meeting, else the meeting of a parked start, else none.
std::optional<std::string> vocabulary_meeting_id(session::SessionRegistry& registry);

// The two values a vocabulary change reads once, before its work starts, so that a
// recording that starts or stops meanwhile does not change what is computed.
struct VocabularyMoment {
  std::optional<std::string> meeting_id; // `vocabulary_meeting_id`
  bool include_speaker_names = true;     // the setting `speakerNameBoostEnabled`
};
VocabularyMoment vocabulary_moment(const AppState& state);

} // namespace vorma::app::transcript
