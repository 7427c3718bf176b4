// A library seeded for the effective vocabulary (its own seeded global term
// removed): global terms, speakers (the user's own row is the migration's
// "You"), meetings with participants and segments, speaker groups with their
// terms.
//
//   class Vocab : public speaker::testing::VocabularyLibraryTest {};
//   global_terms({"Kubernetes"});
//   person("s1", "Ann Lee", "m1");       // a participant of m1
//   group("g1", {"s1"}, {"Terraform"});  // active wherever s1 takes part
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app::speaker::testing {

class VocabularyLibraryTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1), ('m2', 2)");
    exec("DELETE FROM vocabulary_term"); // the library's seeded term
  }

  // Appends global terms in creation order; "a|b" after the text are its aliases.
  void global_terms(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      ++created_;
      const auto bar = text.find('|');
      exec(fmt::format("INSERT INTO vocabulary_term (text, createdAt) VALUES ('{}', {})",
                       text.substr(0, bar), created_));
      for (auto at = bar; at != std::string::npos;) {
        const auto next = text.find('|', at + 1);
        exec(fmt::format("INSERT INTO vocabulary_term_alias (termId, text, createdAt) "
                         "VALUES (last_insert_rowid(), '{}', {})",
                         text.substr(at + 1, next - at - 1), created_));
        at = next;
      }
    }
  }
  // `count` global terms "Term001", "Term002", ...
  void numbered_global_terms(int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
      texts.push_back(fmt::format("Term{:03}", i));
    global_terms(texts);
  }

  // A speaker, made a participant of `meeting` unless it is empty.
  void person(std::string_view id, std::string_view label, std::string_view meeting = "m1") {
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{}', '{}')", id, label));
    if (!meeting.empty()) participant(meeting, id);
  }
  void participant(std::string_view meeting, std::string_view speaker) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting, speaker));
  }
  // The user's own row, relabelled and made a participant of m1.
  void user(std::string_view label) {
    exec(fmt::format("UPDATE speaker SET label = '{}' WHERE isUser = 1", label));
    exec("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
         "SELECT 'm1', id, 1 FROM speaker WHERE isUser = 1");
  }
  void segment_of(std::string_view meeting, std::string_view speaker) {
    ++created_;
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt) VALUES ('seg{}', '{}', '{}', 'system', 0, 1, 1)",
                     created_, meeting, speaker));
  }
  void group(std::string_view id, const std::vector<std::string>& members,
             const std::vector<std::string>& terms) {
    ++created_;
    exec(fmt::format(
        "INSERT INTO speaker_group (id, name, hue, createdAt) VALUES ('{}', '{}', 1, 1)", id, id));
    for (const auto& member : members)
      exec(fmt::format("INSERT INTO speaker_group_member (groupId, speakerId, addedAt) "
                       "VALUES ('{}', '{}', 1)",
                       id, member));
    for (const auto& term : terms) {
      ++created_;
      exec(fmt::format("INSERT INTO speaker_group_vocab_term (groupId, text, createdAt) "
                       "VALUES ('{}', '{}', {})",
                       id, term, created_));
    }
  }

private:
  int created_ = 0;
};

// The texts of a term list, aliases after a bar: "Anna|ana".
inline std::vector<std::string>
term_texts(const std::vector<inference::vocab::VocabularyTerm>& terms) {
  std::vector<std::string> out;
  for (const auto& term : terms) {
    std::string text = term.text;
    for (const auto& alias : term.aliases.value_or(std::vector<std::string>{}))
      text += "|" + alias;
    out.push_back(std::move(text));
  }
  return out;
}

} // namespace vorma::app::speaker::testing
