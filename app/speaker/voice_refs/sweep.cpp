// The re-match sweep itself: two passes over one meeting's lines, the bank
// first, then the meeting's own anchors for what the bank cannot settle.
#include "app/speaker/voice_refs/rematch.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/speaker/matcher_mutations.h"
#include "app/speaker/session_anchors.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

using transcript::Segment;

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::sweep";

// An empty blob counts as no embedding, so callers may decode the value once this returns true.
bool has_embedding(const Segment& segment) {
  return segment.embedding && !segment.embedding->empty();
}

bool on_locked_source(const RematchGuards& guards, std::string_view source) {
  return std::find(guards.locked_sources.begin(), guards.locked_sources.end(), source) !=
         guards.locked_sources.end();
}

MatchMode mode_of(const Segment& segment) {
  return mode_for_duration(segment.end_time - segment.start_time);
}

// One query's anchor context over the rows the sweep read for the line's
// source: the line itself never vouches for itself, and the decisions the
// sweep recorded so far are seen.
SessionAnchors sweep_anchors(RematchGuards& guards, const Segment& segment,
                             std::optional<double> cutoff) {
  // Built anew for each query, because the overrides grow while the sweep runs and a set kept from
  // earlier would miss the latest decisions.
  SessionAnchors anchors;
  anchors.exclude_segment_id = segment.id;
  anchors.anchor_cutoff = cutoff;
  anchors.loaded = build_anchor_set(anchors_for_source(guards, segment.source),
                                    anchors.exclude_segment_id, cutoff, guards.overrides);
  return anchors;
}

// A bank decision whose evidence is too weak to act on in the first pass.
struct Deferred {
  MatchDecision decision;
  // Kept in decoded form, so the second pass does not have to read the blob again.
  std::vector<float> embedding;
  bool anchored = false; // an anchor-placed line the bank gave a margin win or nothing
};

// State for one sweep of one meeting, meant for a single run(), which moves the changes out. It
// holds only references and views of its inputs, so these must outlive it. The guards are shared
// with the caller and are written to as decisions are recorded.
class Sweep {
public:
  // At most one transient reference is kept, since the tie check in apply_scored can pass only one
  // to distance_to_speaker. Cutting the list here makes the scoring and that check see the same
  // references.
  Sweep(SpeakerMatcher& matcher, std::string_view meeting_id, std::span<const Segment> segments,
        std::string_view exclude_segment_id, std::span<const TransientReference> transients,
        RematchGuards& guards)
      : matcher_(matcher), meeting_id_(meeting_id), segments_(segments),
        exclude_(exclude_segment_id),
        transients_(transients.first(std::min<std::size_t>(transients.size(), 1))), guards_(guards),
        deferred_(segments.size()) {}

  // The first pass has to finish for every line before the second starts, so that anchor lookups
  // see all the bank's firm decisions, including those on later lines.
  std::vector<SweepChange> run() {
    log::info(kTarget, "Re-match: evaluating {} segments in meeting {}", segments_.size(),
              meeting_id_);
    for (std::size_t i = 0; i < segments_.size(); ++i)
      first_pass(i);
    // The sets describe the first pass only. That is enough, as the second loop handles a deferred
    // line or tries to fill it, never both.
    for (const auto& change : changes_) {
      if (const auto* r = std::get_if<SweepReassign>(&change)) reassigned_.insert(r->segment_id);
      if (const auto* u = std::get_if<SweepUnassign>(&change)) unassigned_.insert(u->segment_id);
    }
    // Fills are held back until the loop ends, and anchor_fill records no override, so one fill
    // does not serve as evidence for the next. Decisions from second_pass are recorded at once and
    // do count for the lines after them.
    std::vector<SweepReassign> fills;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      if (deferred_[i]) {
        Deferred entry = std::move(*deferred_[i]);
        deferred_[i].reset();
        second_pass(segments_[i], std::move(entry));
      } else if (fill_candidate(segments_[i])) {
        if (auto fill = anchor_fill(guards_, segments_[i])) fills.push_back(std::move(*fill));
      }
    }
    merge_fills(std::move(fills));
    summarise();
    // A member is not moved out by a plain return, so the explicit move saves copying the list.
    return std::move(changes_);
  }

private:
  // Sorts each line into one of three outcomes: left alone, changed now, or deferred until the
  // anchors can be asked. The cheap exclusions come first, so a line they stop is never scored.
  void first_pass(std::size_t index) {
    const Segment& segment = segments_[index];
    if (segment.id == exclude_ || segment.manual_assignment ||
        on_locked_source(guards_, segment.source))
      return;
    if (segment.assignment_kind == "default") {
      ++default_attributed_;
      return;
    }
    const bool anchored = guards_.anchored_ids.contains(segment.id);
    // A speaker the matcher does not hold cannot be scored, and the line would go to whichever
    // known voice came nearest. It is therefore kept. Anchored lines pass, since the meeting's own
    // anchors can still judge them.
    if (segment.speaker_id && !anchored && !matcher_has_speaker(matcher_, *segment.speaker_id)) {
      ++not_candidate_;
      return;
    }
    if (!has_embedding(segment)) return;

    auto embedding = inference::embedding_from_blob(*segment.embedding);
    MatchDecision decision = score_speakers(matcher_, embedding, transients_, mode_of(segment));
    // Only a flat match on a probe that is not short settles an anchored line at once. A flat
    // match on a short probe is deferred without the anchored mark, so it takes the ordinary route
    // after the veto. A margin win or no match is deferred with the mark, and the anchors are
    // asked again.
    if (anchored) {
      if (decision.match_rule == MatchRule::Flat && !decision.short_probe)
        apply_scored(segment, decision, embedding);
      else
        defer(index, decision, std::move(embedding), decision.match_rule != MatchRule::Flat);
      return;
    }
    if (decision.short_probe) {
      defer(index, decision, std::move(embedding), false);
      return;
    }
    // A margin win for the speaker already on the line changes nothing. A win for someone else
    // turns into an empty decision, so apply_scored takes the speaker off the line, and the anchor
    // fill may then place it again.
    if (decision.match_rule == MatchRule::Margin) {
      if (decision.speaker_id == segment.speaker_id) {
        ++margin_preserved_;
        return;
      }
      // A margin win may fill an empty line but never takes one from its speaker.
      if (segment.speaker_id) decision = MatchDecision{};
    }
    // An empty decision gets here as well, and for a line that has a speaker it means an
    // unassignment.
    apply_scored(segment, decision, embedding);
  }

  void defer(std::size_t index, const MatchDecision& decision, std::vector<float> embedding,
             bool anchored) {
    deferred_[index] = Deferred{decision, std::move(embedding), anchored};
  }

  // The first pass's change: a current speaker who scores as close as the
  // winner keeps the line.
  void apply_scored(const Segment& segment, const MatchDecision& decision,
                    std::span<const float> embedding) {
    // Also covers a line without a speaker that matched nobody, as both sides are then empty.
    if (decision.speaker_id == segment.speaker_id) return;
    // The tie check needs two speakers to compare. Anchor matches are exempt because they do not
    // rest on the bank distances measured here.
    if (decision.speaker_id && segment.speaker_id && decision.match_rule != MatchRule::Anchor) {
      const TransientReference* transient = transients_.empty() ? nullptr : &transients_.front();
      const auto winner = distance_to_speaker(matcher_, embedding, *decision.speaker_id, transient,
                                              transient != nullptr);
      const auto current = distance_to_speaker(matcher_, embedding, *segment.speaker_id, transient,
                                               transient != nullptr);
      // Equality favours the current speaker: at 0.2100 against 0.2100 the line stays, at 0.2200
      // against 0.2100 it moves. If either distance is missing there is nothing to compare, and
      // the change goes through.
      if (winner && current && *current <= *winner) {
        log::debug(kTarget,
                   "Re-match: preserving segment {} (current speaker tied or beat winner: "
                   "{:.4f} vs {:.4f})",
                   segment.id, *current, *winner);
        return;
      }
    }
    record(segment, decision, false);
  }

  // Unlike apply_scored, this does not compare distances with the current speaker. The second pass
  // has already weighed the match against the anchors.
  void apply_unchecked(const Segment& segment, const MatchDecision& decision) {
    if (decision.speaker_id != segment.speaker_id) record(segment, decision, false);
  }

  // Settles a deferred line in up to three steps. A short probe first has to pass the veto of the
  // meeting's anchors. A line placed by anchors is then judged by anchors again, with the bank
  // only as a fallback. Any other line takes what is left of the bank's answer, or asks the
  // anchors if there is none.
  void second_pass(const Segment& segment, Deferred entry) {
    MatchDecision bank = std::move(entry.decision);
    if (bank.short_probe) {
      auto anchors = sweep_anchors(guards_, segment, std::nullopt);
      bank = short_probe_veto(anchors, std::move(bank), entry.embedding);
    }
    if (entry.anchored) {
      auto anchors = sweep_anchors(guards_, segment, segment.start_time);
      // The empty decision leaves the choice to the anchors alone, so the bank's margin win cannot
      // influence it.
      MatchDecision placed =
          match_with_anchors(anchors, MatchDecision{}, entry.embedding, mode_of(segment));
      if (placed.speaker_id) {
        // The same speaker again needs neither a change nor an override, so the line is only
        // counted.
        if (placed.speaker_id == segment.speaker_id)
          ++anchor_preserved_;
        else
          record(segment, placed, false);
      } else if (bank.match_rule == MatchRule::Margin && bank.speaker_id == segment.speaker_id) {
        // The speaker stays but the evidence is now just a margin win, so a confirmation records
        // the weaker rule in place of the anchor one.
        record(segment, bank, true);
      } else {
        // Neither source supports the old placement any longer, so the line loses its speaker.
        record(segment, MatchDecision{}, false);
      }
      return;
    }

    // Anchors are asked only when the bank has no speaker, or when the veto has left none.
    MatchDecision decided =
        bank.speaker_id ? std::move(bank) : anchor_only_match(guards_, segment, entry.embedding);
    // Here a margin win keeps its own speaker's line or fills an empty one. Against another
    // speaker it is discarded and the anchors decide; if they find nobody, the line is unassigned.
    if (decided.match_rule == MatchRule::Margin) {
      if (decided.speaker_id == segment.speaker_id) {
        ++margin_preserved_;
        return;
      }
      if (!segment.speaker_id) {
        record(segment, decided, false);
        return;
      }
      decided = anchor_only_match(guards_, segment, entry.embedding);
    }
    apply_unchecked(segment, decided);
  }

  // Accepts lines that have no speaker after the first pass, whether they started empty or were
  // just unassigned. The checks on the excluded line and on manual assignments are repeated
  // because first_pass returns on those without leaving a mark.
  bool fill_candidate(const Segment& segment) const {
    return segment.id != exclude_ && !segment.manual_assignment &&
           !reassigned_.contains(segment.id) &&
           (!segment.speaker_id || unassigned_.contains(segment.id)) &&
           anchor_pass_eligible(segment, guards_);
  }

  // A fill takes the place of the unassignment of its line.
  void merge_fills(std::vector<SweepReassign> fills) {
    // Replacing in place keeps one change per line: an unassignment of s1 followed by a fill of s1
    // ends as a single reassignment, and the logged number of changes stays right.
    for (auto& fill : fills) {
      auto it = std::find_if(changes_.begin(), changes_.end(), [&](const SweepChange& change) {
        const auto* u = std::get_if<SweepUnassign>(&change);
        return u && u->segment_id == fill.segment_id;
      });
      if (it != changes_.end())
        *it = std::move(fill);
      else
        changes_.push_back(std::move(fill));
    }
  }

  void record(const Segment& segment, const MatchDecision& decision, bool confirm) {
    record_sweep_change(changes_, guards_, segment, decision, confirm);
  }

  void summarise() const {
    if (!changes_.empty())
      log::info(kTarget, "Re-match: {} segments will change in meeting {}", changes_.size(),
                meeting_id_);
    const std::pair<int, std::string_view> counters[] = {
        {not_candidate_, "segment(s) whose current speaker isn't a scoring candidate"},
        {default_attributed_, "default-attributed segment(s)"},
        {margin_preserved_, "margin-matched segment(s)"},
        {anchor_preserved_, "anchor-matched segment(s)"},
    };
    for (const auto& [count, phrase] : counters)
      if (count != 0)
        log::info(kTarget, "Re-match: preserved {} {} (meeting {})", count, phrase, meeting_id_);
  }

  SpeakerMatcher& matcher_;
  std::string_view meeting_id_;
  std::span<const Segment> segments_;
  std::string_view exclude_;
  // Holds no more than one entry after the constructor.
  std::span<const TransientReference> transients_;
  RematchGuards& guards_;
  // Runs parallel to segments_, with an empty entry for each line the first pass settled or
  // skipped.
  std::vector<std::optional<Deferred>> deferred_;
  std::vector<SweepChange> changes_;
  std::set<std::string, std::less<>> reassigned_;
  std::set<std::string, std::less<>> unassigned_;
  int not_candidate_ = 0;
  int default_attributed_ = 0;
  int margin_preserved_ = 0;
  int anchor_preserved_ = 0;
};

} // namespace

// The overrides recorded during the sweep stay in guards after the return, so later anchor queries
// with the same guards see its decisions.
std::vector<SweepChange> rematch_sweep(SpeakerMatcher& matcher, std::string_view meeting_id,
                                       std::span<const transcript::Segment> segments,
                                       std::string_view exclude_segment_id,
                                       std::span<const TransientReference> transients,
                                       RematchGuards& guards) {
  return Sweep(matcher, meeting_id, segments, exclude_segment_id, transients, guards).run();
}

// Writes the change and its anchor override together. A change without the override would let
// later anchor queries in the sweep rely on the line's old speaker.
void record_sweep_change(std::vector<SweepChange>& changes, RematchGuards& guards,
                         const transcript::Segment& segment, const MatchDecision& decision,
                         bool confirm) {
  // An empty decision means the line should have no speaker. If it has none already, there is
  // nothing to record, and otherwise the override clears it for the anchors too.
  if (!decision.speaker_id) {
    if (!segment.speaker_id) return;
    record_anchor_override(guards, AnchorOverride{segment.id, std::nullopt, std::nullopt});
    changes.emplace_back(SweepUnassign{segment.id});
    return;
  }
  // A match that names no rule is stored as the weakest one.
  const MatchRule rule = decision.match_rule.value_or(MatchRule::Margin);
  // The two flags follow the rule: flat gives true and false, anchor gives true and true, margin
  // gives false and false.
  record_anchor_override(guards,
                         AnchorOverride{segment.id, decision.speaker_id, decision.label,
                                        rule == MatchRule::Flat || rule == MatchRule::Anchor,
                                        rule == MatchRule::Anchor});
  // A confirmation is for a line that keeps its speaker while its rule changes, so it carries no
  // label.
  if (confirm)
    changes.emplace_back(SweepConfirm{segment.id, *decision.speaker_id, rule});
  else
    changes.emplace_back(SweepReassign{segment.id, *decision.speaker_id, decision.label, rule});
}

// Starting from an empty decision and without a cutoff, the result depends only on the meeting's
// anchors for this line's source.
MatchDecision anchor_only_match(RematchGuards& guards, const transcript::Segment& segment,
                                std::span<const float> embedding) {
  auto anchors = sweep_anchors(guards, segment, std::nullopt);
  return match_with_anchors(anchors, MatchDecision{}, embedding, mode_of(segment));
}

// Redaction matters only here: the first pass still scores redacted lines against the bank, but
// anchors do not fill them.
bool anchor_pass_eligible(const transcript::Segment& segment, const RematchGuards& guards) {
  return has_embedding(segment) && !segment.redacted && !on_locked_source(guards, segment.source);
}

// Only proposes a change. It records no override, so a caller that wants later queries to see the
// fill has to do that itself.
std::optional<SweepReassign> anchor_fill(RematchGuards& guards,
                                         const transcript::Segment& segment) {
  if (!has_embedding(segment)) return std::nullopt;
  const auto embedding = inference::embedding_from_blob(*segment.embedding);
  MatchDecision decision = anchor_only_match(guards, segment, embedding);
  if (!decision.speaker_id) return std::nullopt;
  log::info(kTarget, "Matched speaker by in-meeting anchor: {} (id={}) distance={:.4f} segment={}",
            decision.label.value_or("?"), short_id(*decision.speaker_id),
            decision.distance.value_or(0.0f), segment.id);
  return SweepReassign{segment.id, *decision.speaker_id, decision.label,
                       decision.match_rule.value_or(MatchRule::Anchor)};
}

} // namespace vorma::app::speaker
