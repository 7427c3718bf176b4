/*
 * Turns the stored provenance of a meeting into typed values, and those into JSON. The fetch reads
 * four columns of the meeting's row, gives up its reader, then parses the cause texts and resolves
 * the two call applications against the catalogue. The start app comes from text on the caller's
 * record and the end app from a stored key, but a catalogue match for either goes through the same
 * descriptor builder. The JSON library finds the to_json overloads by argument-dependent lookup,
 * so they must stay in the namespace of their types.
 */
#include "app/meetings/meeting_provenance.h"

#include "app/database/pool.h"
#include "app/meetings/meeting.h"
#include "vorma-core/json.h"

namespace vorma::app::meetings {

std::string_view start_cause_text(StartCause cause) {
  switch (cause) {
  case StartCause::CallDetected: return "callDetected";
  case StartCause::Reminder: return "reminder";
  case StartCause::User: return "user";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer. The
  // switch has no default, so a compiler can warn when a new enumerator has no text.
  return "user";
}

// Matches exactly the texts start_cause_text writes, case included, so the two must change
// together.
std::optional<StartCause> parse_start_cause(std::string_view text) {
  if (text == "callDetected") return StartCause::CallDetected;
  if (text == "reminder") return StartCause::Reminder;
  if (text == "user") return StartCause::User;
  return std::nullopt;
}

std::string_view stop_cause_text(StopCause cause) {
  // Any value other than CallEnded gives "user", so a new enumerator needs its own branch here.
  return cause == StopCause::CallEnded ? "callEnded" : "user";
}

std::optional<StopCause> parse_stop_cause(std::string_view text) {
  if (text == "user") return StopCause::User;
  if (text == "callEnded") return StopCause::CallEnded;
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const CallAppDescriptor& app) {
  j = nlohmann::ordered_json::object();
  j["name"] = app.name;
  j["short"] = app.short_label;
  j["browser"] = app.browser;
}

void to_json(nlohmann::ordered_json& j, const MeetingProvenance& p) {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  j = nlohmann::ordered_json::object();
  // An absent value becomes null, so its key is still present. Both arms are spelled as JSON
  // values because a string view and nullptr have no common type for the conditional.
  j["startCause"] = p.start_cause ? nlohmann::ordered_json(start_cause_text(*p.start_cause))
                                  : nlohmann::ordered_json(nullptr);
  j["stopCause"] = p.stop_cause ? nlohmann::ordered_json(stop_cause_text(*p.stop_cause))
                                : nlohmann::ordered_json(nullptr);
  j["startApp"] = p.start_app ? nlohmann::ordered_json(*p.start_app) : nullptr;
  j["endApp"] = p.end_app ? nlohmann::ordered_json(*p.end_app) : nullptr;
  j["userLinkedAt"] = p.user_linked_at ? nlohmann::ordered_json(*p.user_linked_at) : nullptr;
}

CallAppDescriptor call_app_descriptor(const recording::CallAppCatalogue& apps, std::size_t index) {
  CallAppDescriptor descriptor{recording::app_label_in_list(apps, index), {}, false};
  const auto builtin = recording::known_call_apps();
  // Built-in apps are addressed by position. If the table held 3 entries, index 2 would read the
  // last one and index 3 would go on to the custom apps.
  if (index < builtin.size()) {
    descriptor.short_label = std::string(builtin[index].short_label);
    descriptor.browser = builtin[index].browser;
    return descriptor;
  }
  descriptor.short_label = descriptor.name;
  // Custom apps carry their index as a field, so they are searched by it and not by position.
  // Without a match the browser flag stays false.
  for (const auto& app : apps.custom)
    if (app.index == index) descriptor.browser = app.browser;
  return descriptor;
}

CallAppDescriptor call_app_for_detected_key(const recording::CallAppCatalogue& apps,
                                            std::string_view text) {
  const auto builtin = recording::known_call_apps();
  for (std::size_t i = 0; i < builtin.size(); ++i)
    if (builtin[i].name == text) return call_app_descriptor(apps, i);
  // An alias whose key has no built-in index does not end the search: the loop goes on, and the
  // custom names are tried after it.
  for (const auto& alias : recording::known_app_aliases())
    if (alias.process == text)
      if (auto index = recording::known_app_index(alias.key))
        return call_app_descriptor(apps, *index);
  for (const auto& app : apps.custom)
    if (app.name == text) return call_app_descriptor(apps, app.index);
  return CallAppDescriptor{std::string(text), std::string(text), false};
}

Result<MeetingProvenance> fetch_meeting_provenance(database::DbPool& pool,
                                                   std::string_view meeting_id,
                                                   const Meeting& meeting,
                                                   const recording::CallAppCatalogue& apps) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read provenance for {}: {}", meeting_id, e.message);
  };
  std::optional<std::string> start_cause, stop_cause, end_app;
  std::optional<double> user_linked_at;
  {
    // The reader and its statement live only in this block, so the catalogue lookups below run
    // without holding a pool connection.
    auto reader = pool.checkout_reader();
    if (!reader) return failed(reader.error());
    auto stmt = (*reader)->prepare_cached(
        "SELECT startCause, stopCause, endApp, userLinkedAt FROM meeting WHERE id = ?1");
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
    auto row = stmt->step();
    if (!row) return failed(row.error());
    // No row is not an error: the four locals simply stay empty.
    if (*row) {
      auto a = stmt->get<std::optional<std::string>>(0);
      if (!a) return failed(a.error());
      auto b = stmt->get<std::optional<std::string>>(1);
      if (!b) return failed(b.error());
      auto c = stmt->get<std::optional<std::string>>(2);
      if (!c) return failed(c.error());
      auto d = stmt->get<std::optional<double>>(3);
      if (!d) return failed(d.error());
      // The locals are assigned only after all four columns have been read, in the order of the
      // SELECT list.
      start_cause = std::move(*a), stop_cause = std::move(*b), end_app = std::move(*c);
      user_linked_at = *d;
    }
  }

  MeetingProvenance provenance;
  // Stored text that no cause matches reads as none, and so as null in the JSON, instead of
  // failing the fetch.
  if (start_cause) provenance.start_cause = parse_start_cause(*start_cause);
  if (stop_cause) provenance.stop_cause = parse_stop_cause(*stop_cause);
  // This comes from the caller's record and not from the query, so it does not depend on the row
  // being found.
  if (meeting.detected_app)
    provenance.start_app = call_app_for_detected_key(apps, *meeting.detected_app);
  // A key the catalogue cannot resolve leaves the end app empty, whereas unrecognised start text
  // is kept as the app's own name.
  if (end_app)
    if (auto index = recording::known_app_from_key(apps, *end_app))
      provenance.end_app = call_app_descriptor(apps, *index);
  provenance.user_linked_at = user_linked_at;
  return provenance;
}

} // namespace vorma::app::meetings
