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

#include "app/app_handle.h"
#include "app/commands/command_context.h"
#include "app/database/live_vocabulary.h"
#include "app/database/testing/library_fixture.h"
#include "app/runtime.h"
#include "app/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::database::testing {

// Answers one fixed term and records each meeting (or "none") it was asked for.
class FakeEffectiveVocabulary final : public EffectiveVocabularySource {
public:
  std::vector<VocabularyTerm> effective_vocabulary(DbPool&, const std::optional<std::string>& id,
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
class FakeSessionVocabulary final : public SessionVocabularySink {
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

class VocabularyCommandsTest : public LibraryTest {
protected:
  VocabularyCommandsTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    app_.manage<EffectiveVocabularySource>(source_);
    app_.manage<SessionVocabularySink>(engine_);
    exec("DELETE FROM vocabulary_term");
  }

  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<FakeEffectiveVocabulary> source_ = std::make_shared<FakeEffectiveVocabulary>();
  std::shared_ptr<FakeSessionVocabulary> engine_ = std::make_shared<FakeSessionVocabulary>();
};

} // namespace vorma::app::database::testing
