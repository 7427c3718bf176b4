/*
 * Turns a presence reason into its text and passes reasons and jobs on to whichever worker the
 * handle gives. Both senders look the worker up on each call and read its bool answer: false
 * leaves one error line in the log, with no retry and no sign to the caller.
 */
#include "app/agent_window/presence_worker.h"

#include <string_view>
#include <utility>

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::stay";
constexpr std::string_view kStopped = "agent: the ear's presence worker has stopped";

std::string_view tag_name(PresenceReason::Tag tag) {
  using Tag = PresenceReason::Tag;
  switch (tag) {
  case Tag::Boot: return "Boot";
  case Tag::Switched: return "Switched";
  case Tag::Kept: return "Kept";
  case Tag::Meeting: return "Meeting";
  case Tag::Asked: return "Asked";
  case Tag::Used: return "Used";
  case Tag::Ended: return "Ended";
  case Tag::Reminder: return "Reminder";
  case Tag::Tick: return "Tick";
  }
  // The switch has no default, so a compiler can warn when a new tag lacks a case.
  return "Tick";
}

// The other tags hold a constant false, which would otherwise show up as "Boot(false)".
bool carries_flag(PresenceReason::Tag tag) {
  using Tag = PresenceReason::Tag;
  return tag == Tag::Switched || tag == Tag::Kept || tag == Tag::Reminder;
}

} // namespace

std::string presence_reason_text(PresenceReason reason) {
  std::string text(tag_name(reason.tag()));
  if (carries_flag(reason.tag())) text += reason.flag() ? "(true)" : "(false)";
  return text;
}

void wake_presence_worker(AppHandle& app, PresenceReason reason) {
  if (!presence_worker(app).wake(reason)) log::error(kTarget, "{}", kStopped);
}

void send_presence_job(AppHandle& app, std::string label, PresenceWorker::Job job) {
  if (!presence_worker(app).send(std::move(label), std::move(job)))
    log::error(kTarget, "{}", kStopped);
}

} // namespace vorma::app::agent_window
