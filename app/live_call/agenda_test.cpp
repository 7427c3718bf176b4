/*
 * Checks how agendas are read and written by sending text through parse_agenda and to_json and
 * comparing the resulting string. One test feeds documents already in normalised form and expects
 * them back byte for byte. The other runs a table of inputs, each with its normalised text or a
 * fixed word for a refusal. The tests share no state, so a new reading rule needs only a new row.
 */
#include "app/live_call/agenda.h"

#include <gtest/gtest.h>

namespace vorma::app::live_call {
namespace {

// A full document in normalised form: every optional key present once.
constexpr const char* kFull =
    R"({"title":"Weekly","items":[{"id":"i1","title":"Budget","status":"current","notes":[)"
    R"({"id":"n1","text":"Cut travel","tag":"decision","prep":false,"by":{"name":"Ann","via":"phone"},"at":-5}],)"
    R"("by":{"name":"Bo"},"startedAt":10,"coveredAt":20}],)"
    R"("suggestions":[{"id":"s1","title":"Hiring","by":{"name":"Cy"},"at":9223372036854775807}],)"
    R"("startedAt":1})";

// Folds both outcomes into one string, so a row can expect either. The refusal word can't be
// mistaken for an agenda, whose text starts with a brace.
std::string normalised(std::string_view text) {
  auto agenda = parse_agenda(text);
  return agenda ? to_json(*agenda).dump() : "unreadable";
}

TEST(Agenda, NormalisedDocumentsReadBackUnchanged) {
  // Holds only if keys come out in record order and no value changes: the negative time -5, the
  // largest signed 64-bit integer, and a prep of false, which is written although it is the
  // default.
  EXPECT_EQ(normalised(kFull), kFull);
  // The two lists are required, so they are written even when empty, while the absent title and
  // startedAt leave no key behind.
  EXPECT_EQ(normalised(R"({"items":[],"suggestions":[]})"), R"({"items":[],"suggestions":[]})");
}

struct Case {
  const char* name;
  const char* text;
  const char* expected; // normalised form, or "unreadable"
};

TEST(Agenda, ReadingRules) {
  // The range rows sit one step past either end of the signed 64-bit range. 1.0 and 1e3 are
  // refused although their values are whole, because the written form counts. In array form a
  // missing optional value still needs its place: ["a",null] is an author without via, while ["a"]
  // is too short.
  const Case cases[] = {
      {"optional keys null or missing",
       R"({"title":null,"items":[],"suggestions":[],"startedAt":null})",
       R"({"items":[],"suggestions":[]})"},
      {"extra keys dropped at every level",
       R"({"x":1,"items":[{"id":"i","title":"t","status":"open","notes":[],"by":{"name":"a","k":2},"z":[]}],"suggestions":[]})",
       R"({"items":[{"id":"i","title":"t","status":"open","notes":[],"by":{"name":"a"}}],"suggestions":[]})"},
      {"null tag is no tag",
       R"({"items":[{"id":"i","title":"t","status":"covered","notes":[{"id":"n","text":"x","tag":null,"prep":true,"by":{"name":"a"},"at":3}],"by":{"name":"a"}}],"suggestions":[]})",
       R"({"items":[{"id":"i","title":"t","status":"covered","notes":[{"id":"n","text":"x","prep":true,"by":{"name":"a"},"at":3}],"by":{"name":"a"}}],"suggestions":[]})"},
      {"records as arrays", R"({"items":[],"suggestions":[["s","t",["a",null],4]]})",
       R"({"items":[],"suggestions":[{"id":"s","title":"t","by":{"name":"a"},"at":4}]})"},
      {"whole agenda as array", R"([null,[],[],7])",
       R"({"items":[],"suggestions":[],"startedAt":7})"},
      {"no suggestions", R"({"items":[]})", "unreadable"},
      {"no items", R"({"suggestions":[]})", "unreadable"},
      {"required key null", R"({"items":null,"suggestions":[]})", "unreadable"},
      {"duplicate key", R"({"items":[],"items":[],"suggestions":[]})", "unreadable"},
      {"duplicate key deep down",
       R"({"items":[],"suggestions":[{"id":"s","title":"t","by":{"name":"a","name":"b"},"at":1}]})",
       "unreadable"},
      {"unknown status",
       R"({"items":[{"id":"i","title":"t","status":"done","notes":[],"by":{"name":"a"}}],"suggestions":[]})",
       "unreadable"},
      {"status case",
       R"({"items":[{"id":"i","title":"t","status":"Open","notes":[],"by":{"name":"a"}}],"suggestions":[]})",
       "unreadable"},
      {"unknown tag",
       R"({"items":[{"id":"i","title":"t","status":"open","notes":[{"id":"n","text":"x","tag":"idea","prep":true,"by":{"name":"a"},"at":3}],"by":{"name":"a"}}],"suggestions":[]})",
       "unreadable"},
      {"note without prep",
       R"({"items":[{"id":"i","title":"t","status":"open","notes":[{"id":"n","text":"x","by":{"name":"a"},"at":3}],"by":{"name":"a"}}],"suggestions":[]})",
       "unreadable"},
      {"fraction", R"({"items":[],"suggestions":[],"startedAt":1.5})", "unreadable"},
      {"whole float", R"({"items":[],"suggestions":[],"startedAt":1.0})", "unreadable"},
      {"exponent", R"({"items":[],"suggestions":[],"startedAt":1e3})", "unreadable"},
      {"above the range", R"({"items":[],"suggestions":[],"startedAt":9223372036854775808})",
       "unreadable"},
      {"below the range", R"({"items":[],"suggestions":[],"startedAt":-9223372036854775809})",
       "unreadable"},
      {"integer as text", R"({"items":[],"suggestions":[],"startedAt":"1"})", "unreadable"},
      {"text as number", R"({"title":5,"items":[],"suggestions":[]})", "unreadable"},
      {"array too short", R"({"items":[],"suggestions":[["s","t",["a"]]]})", "unreadable"},
      {"array too long", R"({"items":[],"suggestions":[["s","t",["a",null],4,5]]})", "unreadable"},
      {"not an object", R"("agenda")", "unreadable"},
      {"not JSON", R"({"items":[],)", "unreadable"},
      {"empty text", "", "unreadable"},
  };
  // EXPECT lets the loop go on after a failing row, and the name tells which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(normalised(c.text), c.expected) << c.name;
}

} // namespace
} // namespace vorma::app::live_call
