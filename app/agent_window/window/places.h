// The ear's remembered places on disk: `assistant-ear.json` in the data
// directory, {"version":1,"places":[{"display","anchor","end","y"},...]},
// read once when the windows are first built and written whole after a drag
// moved the ear.
//
//   load_ear_places(ear, data_dir);            // build thread, before the windows
//   if (auto save = places_to_save(ear)) ...   // under the ear's lock
//   write_places(ear, *save);                  // without it
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/window/geometry.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

struct EarState;

inline constexpr std::string_view kPlacesFileName = "assistant-ear.json";

struct Places {
  std::uint32_t version = 0;
  std::vector<Place> places; // oldest first
  bool operator==(const Places&) const = default;
};

// The file's text: an object {version, places} or an array [version, places];
// each place an object (other members ignored) or an array [display, anchor,
// end, y]. A missing version is 0, and version 0 means no places. Any place
// that does not read rejects the whole text.
Result<Places> parse_places(std::string_view text);
// Compact, members in the order version, places; display, anchor, end, y.
std::string places_json(const Places& places);

// Reads the file once: records its path with what it holds (nothing when it
// is missing, unreadable or does not parse; the last two are logged). Without
// a data directory nothing is recorded and a later build tries again.
void load_ear_places(EarState& state, const std::optional<std::filesystem::path>& data_dir);

// What a save writes, copied under the ear's lock.
struct PlacesSave {
  std::filesystem::path path;
  Places places;
};
// Under the ear's lock: the places when they changed and their file is known.
std::optional<PlacesSave> places_to_save(const EarState& state);
// Without the ear's lock: writes the file (folders made as needed; a failure
// is logged), then clears the dirty mark unless the places changed meanwhile,
// so a failed save is tried again only after the next change.
void write_places(EarState& state, const PlacesSave& save);

} // namespace vorma::app::agent_window
