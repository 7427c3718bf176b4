#include "app/engine/persistence/start_types.h"

#include <array>

#include <fmt/format.h>

#include "app/recording/known_call_apps.h"

namespace vorma::app::engine {

std::string_view origin_name(StartOrigin origin) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "Passive", "OfferedCall", "OfferedReminder", "User", "UserJoin", "Recovery"};
  const auto index = static_cast<std::size_t>(origin);
  return index < kNames.size() ? kNames[index] : "Recovery";
}

StartOrigin origin_of_kind(std::uint8_t kind) {
  return kind <= static_cast<std::uint8_t>(StartOrigin::Recovery) ? static_cast<StartOrigin>(kind)
                                                                  : StartOrigin::Recovery;
}

std::string_view outcome_name(StartOutcome outcome) {
  switch (outcome) {
  case StartOutcome::Started: return "Started";
  case StartOutcome::NotStarted: return "AlreadyActive";
  case StartOutcome::ImportBlocked: return "ImportBlocked";
  case StartOutcome::Parked: return "Parked";
  case StartOutcome::BeginRefused: return "StartFailed";
  }
  return "StartFailed";
}

std::string link_text(const recording::CallAppCatalogue& apps, const CallLink& link) {
  switch (link.state) {
  case CallLink::State::None: return "none";
  case CallLink::State::Waiting: return fmt::format("waiting({:#x})", link.apps);
  case CallLink::State::Bound: {
    const std::string name = recording::app_label_in_list(apps, link.app);
    return link.present ? name : fmt::format("left({})", name);
  }
  }
  return "none";
}

session::StartProvenance to_provenance(const CallLink& link) {
  session::StartProvenance provenance;
  provenance.kind = static_cast<std::uint8_t>(link.origin);
  switch (link.state) {
  case CallLink::State::None: provenance.link = session::CallLinkNone{}; break;
  case CallLink::State::Waiting:
    provenance.link = session::CallLinkWaiting{.candidates = link.apps, .excluded = 0};
    break;
  case CallLink::State::Bound:
    provenance.link = session::CallLinkApp{.linked_app = link.app, .app_on_mic = link.present};
    provenance.other_call_apps = link.apps & ~session::app_bit(link.app);
    break;
  }
  return provenance;
}

CallLink from_provenance(const session::StartProvenance& provenance) {
  CallLink link = CallLink::none(origin_of_kind(provenance.kind));
  if (const auto* waiting = std::get_if<session::CallLinkWaiting>(&provenance.link)) {
    link.state = CallLink::State::Waiting;
    link.apps = waiting->candidates;
  } else if (const auto* bound = std::get_if<session::CallLinkApp>(&provenance.link)) {
    link.state = CallLink::State::Bound;
    link.app = bound->linked_app;
    link.present = bound->app_on_mic;
    link.apps = provenance.other_call_apps | session::app_bit(bound->linked_app);
  }
  return link;
}

StartKind start_kind(const session::StartRequest& start) {
  return start.kind <= static_cast<std::uint64_t>(StartKind::Resume)
             ? static_cast<StartKind>(start.kind)
             : StartKind::FreshIdentity;
}

session::StartRequest staged_start(const MeetingIdentity& identity) {
  const StartKind kind = identity.kind == MeetingIdentity::Kind::Fresh
                             ? StartKind::FreshIdentity
                             : StartKind::ScheduledIdentity;
  return session::StartRequest{.kind = static_cast<std::uint64_t>(kind),
                               .label = identity.detected_app,
                               .meeting_id = identity.meeting_id,
                               .source = identity.source};
}

session::StartRequest starting_row_start(std::string meeting_id) {
  return session::StartRequest{.kind = static_cast<std::uint64_t>(StartKind::StartingRow),
                               .label = std::nullopt,
                               .meeting_id = std::move(meeting_id),
                               .source = {}};
}

session::StartRequest resume_start(std::string meeting_id) {
  return session::StartRequest{.kind = static_cast<std::uint64_t>(StartKind::Resume),
                               .label = std::nullopt,
                               .meeting_id = std::move(meeting_id),
                               .source = {}};
}

} // namespace vorma::app::engine
