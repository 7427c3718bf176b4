/*
 * Sorts a reply into shown, spoken and declined text while it arrives, then settles the parts a
 * turn keeps. feed() adds each piece to a buffer and moves from phase to phase at the tags it
 * finds; a possible tag start waits there for the next piece. compose_turn_answer() runs once the
 * stream has ended, puts the waiting text back where it stood and builds the body.
 */
#include "app/agent_window/answer/streamed_answer.h"

#include <utility>
#include <vector>

#include "app/agent_window/answer/spoken_text.h"
#include "app/text/unicode.h"

namespace vorma::app::agent_window {
namespace {

constexpr std::string_view kSpokenOpen = "<spoken>";
constexpr std::string_view kSpokenClose = "</spoken>";
constexpr std::string_view kDeclinedOpen = "<declined>";
constexpr std::string_view kDeclinedClose = "</declined>";

// Lists only the wanted tags, so an unwanted one passes through as plain text.
std::vector<std::string_view> tags_before_any(bool speak, bool may_decline) {
  std::vector<std::string_view> tags;
  if (speak) tags.push_back(kSpokenOpen);
  if (may_decline) tags.push_back(kDeclinedOpen);
  return tags;
}

// Comparing word lists ignores the kind and amount of white space between the words.
bool same_words(std::string_view a, std::string_view b) {
  return text::unicode_words(a) == text::unicode_words(b);
}

} // namespace

FedPiece StreamedAnswer::feed(std::string_view piece) {
  FedPiece out;
  if (!speak_ && !may_decline_) {
    // No tag is wanted: the text is the answer exactly as it comes.
    written_ += piece;
    out.visible = std::string(piece);
    return out;
  }
  pending_ += piece;
  // One piece may hold several tags, so "<spoken>Hi.</spoken>Text" passes three phases in one
  // call. A break leaves just the switch; the loop ends by returning.
  for (;;) {
    switch (phase_) {
    case AnswerPhase::BeforeTag: {
      SpokenCut cut = clean_spoken_text(pending_, tags_before_any(speak_, may_decline_));
      lead_ += cut.text;
      out.visible += cut.text;
      if (!cut.tag) return out;
      if (*cut.tag == kSpokenOpen) {
        spoken_seen_ = true;
        out.spoken_opened = true;
        phase_ = AnswerPhase::InSpoken;
      } else {
        phase_ = AnswerPhase::InDeclined;
      }
      break;
    }
    case AnswerPhase::InSpoken: {
      SpokenCut cut = clean_spoken_text(pending_, {kSpokenClose});
      spoken_ += cut.text;
      out.spoken += cut.text;
      if (!cut.tag) return out;
      out.spoken_closed = true;
      phase_ = AnswerPhase::Written;
      break;
    }
    case AnswerPhase::Written: {
      // With no further tag to wait for, nothing is held back, and a second "<spoken>" is plain
      // text.
      if (!may_decline_) {
        written_ += pending_;
        out.visible += pending_;
        pending_.clear();
        return out;
      }
      SpokenCut cut = clean_spoken_text(pending_, {kDeclinedOpen});
      written_ += cut.text;
      out.visible += cut.text;
      if (!cut.tag) return out;
      phase_ = AnswerPhase::InDeclined;
      break;
    }
    case AnswerPhase::InDeclined:
      // A declined line is kept for the turn and never shown or said.
      declined_ += pending_;
      pending_.clear();
      return out;
    }
  }
}

void StreamedAnswer::reset() {
  pending_.clear();
  lead_.clear();
  spoken_.clear();
  declined_.clear();
  written_.clear();
  phase_ = AnswerPhase::BeforeTag;
  spoken_seen_ = false;
}

TurnAnswer compose_turn_answer(StreamedAnswer answer, TurnOutcome outcome) {
  TurnAnswer parts;
  const bool answered = outcome.kind == OutcomeKind::Answered;
  parts.outcome = std::move(outcome);
  if (!answered) return parts;
  if (!answer.speak_ && !answer.may_decline_) {
    parts.body = std::move(answer.written_);
    return parts;
  }

  // What was still held back (a possible tag start) belongs where it stands.
  switch (answer.phase_) {
  case AnswerPhase::BeforeTag: answer.lead_ += answer.pending_; break;
  case AnswerPhase::InSpoken: answer.spoken_ += answer.pending_; break;
  case AnswerPhase::InDeclined: answer.declined_ += answer.pending_; break;
  case AnswerPhase::Written: answer.written_ += answer.pending_; break;
  }
  answer.pending_.clear();

  // A declined line outweighs everything before it. The body is then empty but present, unlike
  // that of an unanswered run, and text after the closing tag is dropped.
  if (answer.phase_ == AnswerPhase::InDeclined) {
    std::string_view line = answer.declined_;
    if (const auto end = line.find(kDeclinedClose); end != std::string_view::npos)
      line = line.substr(0, end);
    parts.declined = std::string(text::unicode_trim(line));
    parts.body = std::string();
    return parts;
  }

  const std::string_view spoken = text::unicode_trim(answer.spoken_);
  if (answer.spoken_seen_ && !spoken.empty()) parts.spoken = std::string(spoken);
  // Must come before the blank check: clearing the repeated text lets the spoken part become the
  // body, so it appears once.
  if (parts.spoken && same_words(*parts.spoken, answer.written_)) answer.written_.clear();
  const bool written_blank = text::unicode_trim(answer.written_).empty();
  parts.written_is_spoken = parts.spoken && written_blank;

  if (!written_blank) {
    // Joined first and trimmed after, so inner spaces stay: "Note: " and " More. " give "Note:
    // More.".
    parts.body = std::string(text::unicode_trim(answer.lead_ + answer.written_));
    return parts;
  }
  std::string body(text::unicode_trim(answer.lead_));
  if (parts.spoken) {
    if (!body.empty()) body += "\n\n";
    body += *parts.spoken;
  }
  parts.body = std::move(body);
  return parts;
}

} // namespace vorma::app::agent_window
