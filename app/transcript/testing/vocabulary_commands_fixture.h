// A library with an application around it for the vocabulary and correction
// commands: the live vocabulary's two roles are fakes that record what they
// were asked and given.
//
//   class Commands : public testing::VocabularyCommandsTest {};
//   auto answer = call("db_list_global_vocabulary", Json::object(),
//   db_list_global_vocabulary_command);
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/transcript/live_vocabulary.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::transcript::testing {

// Answers one fixed term and records each meeting (or "none") it was asked for.
class FakeEffectiveVocabulary final : public transcript::EffectiveVocabularySource {
public:
  std::vector<VocabularyTerm> effective_vocabulary(database::DbPool&,
                                                   const std::optional<std::string>& id,
                                                   bool names) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(id.value_or("none") + (names ? "+names" : ""));
    return {{.text = "Effective"}};
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

// Keeps every list the engine was given.
class FakeSessionVocabulary final : public transcript::SessionVocabularySink {
public:
  void set_session_vocabulary(std::vector<VocabularyTerm> terms) override {
    std::lock_guard lock(mutex_);
    given_.push_back(std::move(terms));
  }
  std::vector<std::vector<VocabularyTerm>> given() const {
    std::lock_guard lock(mutex_);
    return given_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::vector<VocabularyTerm>> given_;
};

class VocabularyCommandsTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    app_.manage<transcript::EffectiveVocabularySource>(source_);
    app_.manage<transcript::SessionVocabularySink>(engine_);
    exec("DELETE FROM vocabulary_term");
  }

  std::shared_ptr<FakeEffectiveVocabulary> source_ = std::make_shared<FakeEffectiveVocabulary>();
  std::shared_ptr<FakeSessionVocabulary> engine_ = std::make_shared<FakeSessionVocabulary>();
};

} // namespace vorma::app::transcript::testing
