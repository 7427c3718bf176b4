/*
 * Connects the vocabulary commands to whatever supplies and receives the live engine's terms.
 * `live_vocabulary_of` starts from the null forms and replaces each one that has a registered
 * counterpart, so callers can use both pointers without a check. `vocabulary_moment` captures the
 * meeting and the speaker name setting before the work begins.
 */
#include "app/transcript/live_vocabulary.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/global_vocabulary.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {

namespace {

class GlobalEffectiveVocabulary final : public EffectiveVocabularySource {
public:
  std::vector<VocabularyTerm>
  effective_vocabulary(database::DbPool& pool, const std::optional<std::string>&, bool) override {
    auto terms = list_global_vocabulary(pool);
    // The interface has no way to report an error, so a failed read becomes a warning and an empty
    // list.
    if (!terms) {
      log::warn("vorma_app::speaker::effective_vocab",
                "effective_vocabulary: global pool read failed: {}", terms.error().message);
      return {};
    }
    return std::move(*terms);
  }
};

class NullSessionVocabularySink final : public SessionVocabularySink {
public:
  void set_session_vocabulary(std::vector<VocabularyTerm>) override {}
};

} // namespace

std::shared_ptr<EffectiveVocabularySource> global_effective_vocabulary() {
  // The object holds no state, so one shared instance serves every caller; initialisation of a
  // local static is thread-safe.
  static const auto source = std::make_shared<GlobalEffectiveVocabulary>();
  return source;
}

std::shared_ptr<SessionVocabularySink> null_session_vocabulary_sink() {
  static const auto sink = std::make_shared<NullSessionVocabularySink>();
  return sink;
}

LiveVocabulary live_vocabulary_of(const AppHandle& app) {
  LiveVocabulary live;
  // An unregistered role gives a null pointer here, and the default set by `LiveVocabulary` stays.
  if (auto source = app.managed<EffectiveVocabularySource>()) live.source = std::move(source);
  if (auto engine = app.managed<SessionVocabularySink>()) live.engine = std::move(engine);
  return live;
}

std::optional<std::string> vocabulary_meeting_id(session::SessionRegistry& registry) {
  auto session = registry.lock_session();
  if (session->meeting_id) return session->meeting_id;
  // The pending lock may be taken inside the session lock, never the reverse.
  return registry.pending().pending_meeting_id();
}

VocabularyMoment vocabulary_moment(const AppState& state) {
  VocabularyMoment moment;
  if (state.session) moment.meeting_id = vocabulary_meeting_id(*state.session);
  // Without a settings store the default of `Settings` decides, so the default is not repeated
  // here.
  moment.include_speaker_names = state.settings
                                     ? state.settings->snapshot()->speaker_name_boost_enabled
                                     : settings::Settings{}.speaker_name_boost_enabled;
  return moment;
}

} // namespace vorma::app::transcript
