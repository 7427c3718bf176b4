/*
 * Covers the correction commands from the JSON they accept to what they leave behind. The first
 * tests read requests and write terms without a database. The fixture tests then run the commands
 * on two stored lines and check the answer, the vocabulary given to a test engine, the meeting the
 * vocabulary was asked for, and the events sent to the windows.
 */
#include "app/transcript/correction_commands.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/session/session.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"

namespace vorma::app::transcript {
namespace {

// One request as JSON text with the outcome expected of it. The text is parsed in the test, so its
// numbers have the types the parser gives them.
struct RequestCase {
  const char* name;
  const char* json;
  std::optional<CorrectTranscriptSpanRequest> expected; // none: refused
};

class ReadsCorrectionRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReadsCorrectionRequest, StrictlyByKey) {
  auto read = correction_request_from_json(Json::parse(GetParam().json));
  if (GetParam().expected) {
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, *GetParam().expected);
  } else {
    // Only the refusal is checked here; the wording of one such error is checked in
    // AFailedCorrectionTellsNobody.
    EXPECT_FALSE(read);
  }
}

// The offsets 4 and 8 enclose "cube" in "run cube now": the end is the position after the last
// letter.
const CorrectTranscriptSpanRequest kRequest{"s1", "cube", "Kubectl", 4, 8, true};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. 8.0 and 4e0 are whole numbers, but they parse as floating point and are
// refused like 2.5.
INSTANTIATE_TEST_SUITE_P(
    CorrectionCommands, ReadsCorrectionRequest,
    ::testing::Values(
        RequestCase{"object",
                    R"({"segmentId":"s1","from":"cube","term":"Kubectl","startUtf16":4,)"
                    R"("endUtf16":8,"replaceAll":true})",
                    kRequest},
        RequestCase{"extra_key_ignored",
                    R"({"segmentId":"s1","from":"cube","term":"Kubectl","startUtf16":4,)"
                    R"("endUtf16":8,"replaceAll":true,"extra":[1]})",
                    kRequest},
        RequestCase{"array_form", R"(["s1","cube","Kubectl",4,8,true])", kRequest},
        RequestCase{"missing_key",
                    R"({"segmentId":"s1","from":"cube","term":"Kubectl","startUtf16":4,)"
                    R"("endUtf16":8})",
                    std::nullopt},
        RequestCase{"negative_offset", R"(["s1","cube","Kubectl",-1,8,true])", std::nullopt},
        RequestCase{"fraction_offset", R"(["s1","cube","Kubectl",2.5,8,true])", std::nullopt},
        RequestCase{"whole_float_offset", R"(["s1","cube","Kubectl",4,8.0,true])", std::nullopt},
        RequestCase{"exponent_offset", R"(["s1","cube","Kubectl",4e0,8,true])", std::nullopt},
        RequestCase{"replace_all_not_bool", R"(["s1","cube","Kubectl",4,8,1])", std::nullopt},
        RequestCase{"null_text", R"(["s1",null,"Kubectl",4,8,true])", std::nullopt},
        RequestCase{"short_array", R"(["s1","cube","Kubectl",4,8])", std::nullopt},
        RequestCase{"not_a_request", R"("s1")", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VocabularyTermJson, WritesOnlyWhatTheTermHas) {
  EXPECT_EQ(vocabulary_term_json({.text = "Kubectl"}).dump(), R"({"text":"Kubectl"})");
  // Comparing the dumped text also fixes the order of the keys. The weight 1.5 is exact in binary,
  // so it prints without extra digits.
  EXPECT_EQ(vocabulary_term_json({.text = "Kubectl",
                                  .weight = 1.5F,
                                  .aliases = std::vector<std::string>{"kube"},
                                  .token_ids = std::vector<std::uint32_t>{1},
                                  .ctc_token_ids = std::vector<std::uint32_t>{2, 3}})
                .dump(),
            R"({"text":"Kubectl","weight":1.5,"aliases":["kube"],"tokenIds":[1],)"
            R"("ctcTokenIds":[2,3]})");
  EXPECT_EQ(
      vocabulary_term_json({.text = "x", .weight = std::numeric_limits<float>::quiet_NaN()}).dump(),
      R"({"text":"x","weight":null})");
}

// Both stored lines hold "cube", so a correction of one can be told from a replacement in all, and
// "Kubectl" is already a term, so correcting to it creates none.
class CorrectionCommands : public transcript::testing::VocabularyCommandsTest {
protected:
  void SetUp() override {
    transcript::testing::VocabularyCommandsTest::SetUp();
    exec("INSERT INTO vocabulary_term (id, text, createdAt) VALUES (1, 'Kubectl', 1);"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('s1', 'm', 'microphone', 'run cube now', 1, 2, 1),"
         "('s2', 'm', 'system', 'cube again', 3, 4, 1)");
  }

  CommandResult correct(Json request) {
    return call("db_correct_transcript_span", Json{{"request", std::move(request)}},
                db_correct_transcript_span_command);
  }
};

TEST_F(CorrectionCommands, ACorrectionTellsTheEngineThenTheWindows) {
  // The term is sent as "kubectl", but the line receives the stored spelling "Kubectl". The old
  // text "cube" is learned as an alias, and with `replaceAll` false only s1 is in the answer.
  auto answer = correct({{"segmentId", "s1"},
                         {"from", "cube"},
                         {"term", "kubectl"},
                         {"startUtf16", 4},
                         {"endUtf16", 8},
                         {"replaceAll", false}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(),
            R"({"changed":[{"segmentId":"s1","text":"run Kubectl now","wordTimings":null}],)"
            R"("occurrencesReplaced":1,"termCreated":false,"aliasLearned":true,)"
            R"("learningStatus":"learned"})");
  // Asserted, not just expected, because the next line reads the first entry.
  ASSERT_EQ(engine_->given().size(), 1u);
  EXPECT_EQ(engine_->given()[0].at(0).text, "Effective");
  // "none+names" records that the vocabulary was asked for without a meeting and with speaker
  // names.
  EXPECT_EQ(source_->asked(), std::vector<std::string>{"none+names"});
  EXPECT_EQ(shell_.emitted_text(),
            std::vector<std::string>{R"(db:invalidated {"domains":["transcript"]})"});
}

TEST_F(CorrectionCommands, AFailedCorrectionTellsNobody) {
  // The first request is well formed and fails in the job, since "Cube" does not match the stored
  // "cube". The other two fail while being decoded: one has a negative offset and one has no keys.
  for (const Json& request :
       {Json{{"segmentId", "s1"},
             {"from", "Cube"},
             {"term", "Kubectl"},
             {"startUtf16", 4},
             {"endUtf16", 8},
             {"replaceAll", false}},
        Json::parse(R"(["s1","cube","Kubectl",-1,8,false])"), Json::object()}) {
    EXPECT_FALSE(correct(request)) << request.dump();
  }
  EXPECT_EQ(correct(Json::parse(R"(["s1","cube","Kubectl",2.5,8,false])")).error().message,
            "invalid args `request` for command `db_correct_transcript_span`: `startUtf16` must be "
            "a non-negative integer, got a floating-point number");
  EXPECT_TRUE(engine_->given().empty());
  EXPECT_TRUE(shell_.emitted().empty());
  // Shows that the failed attempts also left the stored line as it was.
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 's1'"), "run cube now");
}

TEST_F(CorrectionCommands, TheVocabularyIsForTheRecordingOrTheParkedStart) {
  state_->session = std::make_shared<session::SessionRegistry>();
  // Back and forth on one line, so that each correction finds its selection.
  auto once = [&](const char* request) { ASSERT_TRUE(correct(Json::parse(request))); };
  once(R"(["s2","cube","Kubectl",0,4,false])");
  session::PendingResume parked;
  parked.meeting_id = "parked";
  ASSERT_TRUE(state_->session->pending().set_pending_start(parked));
  // The line now begins with "Kubectl", seven units long, so the selection ends at 7 instead of 4.
  once(R"(["s2","Kubectl","cube",0,7,false])");
  // The lock is held by a temporary that ends with this statement, before the next correction
  // runs. The parked start is still set, so the last answer shows that the meeting being recorded
  // goes before it.
  state_->session->lock_session()->meeting_id = "live";
  once(R"(["s2","cube","Kubectl",0,4,false])");
  EXPECT_EQ(source_->asked(),
            (std::vector<std::string>{"none+names", "parked+names", "live+names"}));
}

TEST_F(CorrectionCommands, OptionsListTheTermsAndOtherMatches) {
  auto answer =
      call("db_get_transcript_correction_options", Json{{"segmentId", "s1"}, {"from", "cube"}},
           db_get_transcript_correction_options_command);
  ASSERT_TRUE(answer) << answer.error().message;
  // "cube" stands in both lines; the one additional match is the one in s2.
  EXPECT_EQ(answer->dump(), R"({"terms":[{"text":"Kubectl"}],"additionalMatches":1})");
  // Without `from` the command stops at its arguments, before any job.
  auto missing = call("db_get_transcript_correction_options", Json{{"segmentId", "s1"}},
                      db_get_transcript_correction_options_command);
  EXPECT_FALSE(missing);
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::transcript
