/*
 * Keeps the ear's remembered places in a JSON file and in EarState. Loading happens once per
 * state: the file is read without the lock, and the first caller to set places_path wins. Saving
 * takes two steps: places_to_save copies what is dirty, and write_places puts that copy on disk
 * and then compares it with the state before clearing the dirty flag. The readers return errors
 * with a message; read_places_file logs them and goes on with no places.
 */
#include "app/agent_window/window/places.h"

#include <limits>
#include <mutex>
#include <system_error>

#include "app/agent_window/window/ear_state.h"
#include "app/frame/data_dir.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kDiskTarget = "agent_window::window::ear::disk";
constexpr std::string_view kGlueTarget = "agent_window::window::ear::glue";
// The array form of a place holds display, anchor, end and y, in this order.
constexpr std::size_t kPlaceMembers = 4;

std::unexpected<Error> wrong_type(std::string_view what, std::string_view expected,
                                  const Json& value) {
  return fail("invalid type for {}: expected {}, got {}", what, expected, json_type_name(value));
}

Result<std::string> read_display(const Json& value) {
  if (!value.is_string()) return wrong_type("`display`", "a string", value);
  return value.get<std::string>();
}

Result<EarSide> read_anchor(const Json& value) {
  if (!value.is_string()) return wrong_type("`anchor`", "a string", value);
  const auto& name = value.get_ref<const std::string&>();
  if (auto side = side_from_name(name)) return *side;
  return fail("unknown variant `{}`, expected `left` or `right`", name);
}

Result<double> read_number(std::string_view key, const Json& value) {
  if (!value.is_number()) return wrong_type(fmt::format("`{}`", key), "a number", value);
  return value.get<double>();
}

Result<Place> read_place_values(const Json& display, const Json& anchor, const Json& end,
                                const Json& y) {
  Place place;
  VORMA_ASSIGN_OR_RETURN(place.display, read_display(display));
  VORMA_ASSIGN_OR_RETURN(place.anchor, read_anchor(anchor));
  VORMA_ASSIGN_OR_RETURN(place.end, read_number("end", end));
  VORMA_ASSIGN_OR_RETURN(place.y, read_number("y", y));
  return place;
}

// Takes a place as an array by position or as an object by key. Further keys of an object are
// ignored, but an array must have exactly four values.
Result<Place> read_place(const Json& value) {
  if (value.is_array()) {
    if (value.size() != kPlaceMembers)
      return fail("invalid length {}, expected a place of 4 values", value.size());
    return read_place_values(value[0], value[1], value[2], value[3]);
  }
  if (!value.is_object()) return wrong_type("a place", "an object or an array", value);
  // Checked before the lookups below, because indexing a constant JSON object with a key it lacks
  // is not allowed.
  for (const char* key : {"display", "anchor", "end", "y"})
    if (!value.contains(key)) return fail("missing field `{}`", key);
  return read_place_values(value["display"], value["anchor"], value["end"], value["y"]);
}

// The checks go from type to sign to range so that each failure gets its own message: 1.5 is a
// wrong type, -1 is negative and 4294967296 is out of range. After them the narrowing cast loses
// nothing.
Result<std::uint32_t> read_version(const Json& value) {
  if (!value.is_number_integer()) return wrong_type("`version`", "an unsigned integer", value);
  if (!value.is_number_unsigned())
    return fail("invalid value for `version`: {} is negative", value.dump());
  const auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max())
    return fail("invalid value for `version`: {} is out of range", number);
  return static_cast<std::uint32_t>(number);
}

Result<std::vector<Place>> read_place_list(const Json& value) {
  if (!value.is_array()) return wrong_type("`places`", "an array", value);
  std::vector<Place> places;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // One bad entry fails the whole list; the message names its index, counted from 0.
    auto place = read_place(value[i]);
    if (!place) return fail("place {}: {}", i, place.error().message);
    places.push_back(std::move(*place));
  }
  return places;
}

// A null pointer means the member is absent and leaves the default of Places. The list is read
// before the version is judged, so a malformed list is an error even under version 0.
Result<Places> read_places_values(const Json* version, const Json* places) {
  Places read;
  if (version != nullptr) {
    VORMA_ASSIGN_OR_RETURN(read.version, read_version(*version));
  }
  if (places != nullptr) {
    VORMA_ASSIGN_OR_RETURN(read.places, read_place_list(*places));
  }
  // Only files this system wrote (version 1) hold places it can use.
  if (read.version == 0) read.places.clear();
  return read;
}

Places read_places_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) {
    // With an error code exists does not throw. A file that is not there, as on a first start,
    // gives empty places without a warning; one that exists but cannot be read is logged.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored))
      log::warn(kDiskTarget, "agent ear places: read=no err={}", text.error().message);
    return {};
  }
  auto parsed = parse_places(*text);
  // The caller still records the path after this, so the next save replaces the file that could
  // not be parsed.
  if (!parsed) {
    log::warn(kDiskTarget, "agent ear places: parsed=no err={}", parsed.error().message);
    return {};
  }
  return std::move(*parsed);
}

Status write_places_file(const PlacesSave& save) {
  // The folder has to exist before the file can be written into it; if it cannot be made, nothing
  // is written.
  VORMA_TRY(create_private_folder(save.path.parent_path()));
  return write_file_atomically(save.path, places_json(save.places));
}

} // namespace

// The top level, like a place, may be an array, here exactly [version, places], or an object in
// which either member may be missing.
Result<Places> parse_places(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(Json value, parse_strict_json(text));
  if (value.is_array()) {
    if (value.size() != 2)
      return fail("invalid length {}, expected [version, places]", value.size());
    return read_places_values(&value[0], &value[1]);
  }
  if (!value.is_object()) return wrong_type("the places", "an object or an array", value);
  const auto version = value.find("version");
  const auto places = value.find("places");
  // The pointers refer into value, which lives until this call has returned.
  return read_places_values(version == value.end() ? nullptr : &*version,
                            places == value.end() ? nullptr : &*places);
}

std::string places_json(const Places& places) {
  // Ordered JSON keeps the members in the order they are added here.
  OrderedJson list = OrderedJson::array();
  for (const Place& place : places.places) {
    OrderedJson entry = OrderedJson::object();
    entry["display"] = place.display;
    entry["anchor"] = side_name(place.anchor);
    entry["end"] = place.end;
    entry["y"] = place.y;
    list.push_back(std::move(entry));
  }
  OrderedJson file = OrderedJson::object();
  file["version"] = places.version;
  file["places"] = std::move(list);
  return file.dump();
}

void load_ear_places(EarState& state, const std::optional<std::filesystem::path>& data_dir) {
  {
    // A set places_path is the mark that loading is done. The inner block releases the lock before
    // the disk is read, so a slow read does not hold up other users of the state.
    std::lock_guard lock(state.mutex);
    if (state.places_path) return;
  }
  // Without a data folder the path stays unset, so nothing is saved and a later call can still
  // load.
  if (!data_dir) return;
  const std::filesystem::path path = *data_dir / kPlacesFileName;
  Places read = read_places_file(path);
  std::lock_guard lock(state.mutex);
  if (state.places_path) return; // another build read it meanwhile
  state.places = std::move(read.places);
  state.version = read.version;
  state.places_path = path;
}

// Takes no lock itself, so the caller must hold the state's mutex. The result is a copy that can
// be written after the lock is released.
std::optional<PlacesSave> places_to_save(const EarState& state) {
  if (!state.places_dirty || !state.places_path) return std::nullopt;
  return PlacesSave{*state.places_path, {state.version, state.places}};
}

void write_places(EarState& state, const PlacesSave& save) {
  if (auto written = write_places_file(save); !written)
    log::error(kGlueTarget, "agent ear places: saved=no err={}", written.error().message);
  // The state may have changed during the disk write. If it no longer equals the copy, the flag
  // stays set and the newer places are still due for saving.
  std::lock_guard lock(state.mutex);
  if (state.version == save.places.version && places_equal(state.places, save.places.places))
    state.places_dirty = false;
}

} // namespace vorma::app::agent_window
