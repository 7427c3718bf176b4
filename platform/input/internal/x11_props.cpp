/*
 * Turns what an X server reports about windows into plain C++ values: atoms, lists of numbers,
 * bytes, titles and process ids. Atoms::intern runs first, since window_title and
 * window_client_pid take its result. Both go through two bounded property readers, which copy
 * Xlib's buffer and free it before returning. Text leaves as UTF-8, with a pair of converters to
 * and from Latin-1. No state is kept between calls.
 */
#include "vorma-core/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/input/internal/x11_props.h"

namespace vorma::input::internal {

namespace {
// Titles longer than this are cut; no switcher shows more.
constexpr long kMaxTitleBytes = 4096;
} // namespace

Atoms Atoms::intern(Display* display) {
  // Order matters here: names[i] must match fields[i] below, so names[6], "UTF8_STRING", fills
  // utf8_string. An entry inserted in just one list shifts every later atom without a compile
  // error.
  static constexpr std::array<const char*, 24 + 13> names = {
      "CLIPBOARD",
      "TARGETS",
      "TIMESTAMP",
      "MULTIPLE",
      "INCR",
      "ATOM_PAIR",
      "UTF8_STRING",
      "TEXT",
      "text/plain;charset=utf-8",
      "text/html",
      "x-kde-passwordManagerHint",
      "app.vorma.dictation.restored",
      "VORMA_SELECTION",
      "_NET_SUPPORTED",
      "_NET_ACTIVE_WINDOW",
      "_NET_CLIENT_LIST_STACKING",
      "_NET_WM_PID",
      "_NET_WM_NAME",
      "_NET_WM_ICON",
      "_NET_WM_WINDOW_TYPE",
      "_NET_WM_WINDOW_TYPE_NORMAL",
      "_NET_WM_STATE",
      "_NET_WM_STATE_SKIP_TASKBAR",
      "WM_STATE",
      // Every standard window type but normal, in the order the standard lists them.
      "_NET_WM_WINDOW_TYPE_DESKTOP",
      "_NET_WM_WINDOW_TYPE_DOCK",
      "_NET_WM_WINDOW_TYPE_TOOLBAR",
      "_NET_WM_WINDOW_TYPE_MENU",
      "_NET_WM_WINDOW_TYPE_UTILITY",
      "_NET_WM_WINDOW_TYPE_SPLASH",
      "_NET_WM_WINDOW_TYPE_DIALOG",
      "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
      "_NET_WM_WINDOW_TYPE_POPUP_MENU",
      "_NET_WM_WINDOW_TYPE_TOOLTIP",
      "_NET_WM_WINDOW_TYPE_NOTIFICATION",
      "_NET_WM_WINDOW_TYPE_COMBO",
      "_NET_WM_WINDOW_TYPE_DND",
  };
  std::array<Atom, names.size()> got{};
  // False makes the server create names it does not know yet. The const_cast only fits Xlib's
  // signature; the names are not written to.
  XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               got.data());
  Atoms a{};
  Atom* fields[] = {&a.clipboard,
                    &a.targets,
                    &a.timestamp,
                    &a.multiple,
                    &a.incr,
                    &a.atom_pair,
                    &a.utf8_string,
                    &a.text,
                    &a.plain_text,
                    &a.html,
                    &a.password_hint,
                    &a.restored_marker,
                    &a.text_property,
                    &a.net_supported,
                    &a.net_active_window,
                    &a.net_client_list_stacking,
                    &a.net_wm_pid,
                    &a.net_wm_name,
                    &a.net_wm_icon,
                    &a.net_wm_window_type,
                    &a.net_wm_window_type_normal,
                    &a.net_wm_state,
                    &a.net_wm_state_skip_taskbar,
                    &a.wm_state};
  // Holds the split between the two copies: got[0] to got[23] go to the named fields, got[24]
  // onward to window_types, so got[24] becomes window_types[0].
  static_assert(std::size(fields) == 24);
  for (std::size_t i = 0; i < std::size(fields); ++i)
    *fields[i] = got[i];
  for (std::size_t i = 0; i < 13; ++i)
    a.window_types[i] = got[24 + i];
  return a;
}

std::optional<std::vector<unsigned long>> read_cardinals(Display* display, Window window,
                                                         Atom property, Atom type, long max_items) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type,
                         &format, &items, &after, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  // On a type mismatch the server still succeeds and reports the real type and format but no
  // items. Without the type test, that would look like a present, empty list.
  if (data != nullptr && format == 32 && (type == AnyPropertyType || actual_type == type)) {
    // Xlib hands format-32 items out as longs, whatever the machine's word size.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.emplace(values, values + items);
  }
  // Xlib allocates a buffer even for zero items, so it is freed whether or not the values were
  // accepted.
  if (data != nullptr) XFree(data);
  return out;
}

std::optional<ByteProperty> read_bytes(Display* display, Window window, Atom property,
                                       long max_bytes) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is asked in 32-bit units.
  if (XGetWindowProperty(display, window, property, 0, (max_bytes + 3) / 4, False, AnyPropertyType,
                         &actual_type, &format, &items, &after, &data) != Success)
    return std::nullopt;
  std::optional<ByteProperty> out;
  if (data != nullptr && format == 8) {
    // Rounding up to whole units can bring more than was asked: with max_bytes 5 the request is (5
    // + 3) / 4 = 2 units, up to 8 bytes, cut here to 5.
    const auto length = std::min<unsigned long>(items, static_cast<unsigned long>(max_bytes));
    out.emplace(
        ByteProperty{actual_type, std::string(reinterpret_cast<const char*>(data), length)});
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::string window_title(Display* display, const Atoms& atoms, Window window) {
  // An empty or wrongly typed name falls through to WM_NAME. The byte cap can split a character,
  // hence the pass through to_valid_utf8.
  if (auto name = read_bytes(display, window, atoms.net_wm_name, kMaxTitleBytes);
      name && name->type == atoms.utf8_string && !name->bytes.empty())
    return to_valid_utf8(name->bytes);
  auto name = read_bytes(display, window, XA_WM_NAME, kMaxTitleBytes);
  if (!name) return {};
  // STRING means Latin-1 by X convention; bytes of any other type are treated as UTF-8.
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes);
  return to_valid_utf8(name->bytes);
}

std::optional<std::uint32_t> window_client_pid(Display* display, const Atoms& atoms,
                                               Window window) {
  int event_base = 0, error_base = 0;
  if (XResQueryExtension(display, &event_base, &error_base)) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
      std::optional<std::uint32_t> pid;
      // Stops at the first positive pid; XResGetClientPid gives -1 for an entry that holds none.
      for (long i = 0; i < count && !pid; ++i) {
        const pid_t got = XResGetClientPid(&values[i]);
        if (got > 0) pid = static_cast<std::uint32_t>(got);
      }
      // Must come before the return, as the values belong to us; pid is already a copy.
      XResClientIdsDestroy(count, values);
      if (pid) return pid;
    }
  }
  // Reached when the extension is absent, its query fails or it yields no pid. This property is
  // the client's own claim, so it comes second.
  auto pid = read_cardinals(display, window, atoms.net_wm_pid, XA_CARDINAL, 1);
  if (!pid || pid->empty()) return std::nullopt;
  const auto value = static_cast<std::uint32_t>((*pid)[0]);
  if (value == 0) return std::nullopt;
  return value;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes carry the 8 bits: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
      out.push_back(static_cast<char>(0xc0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  // The loop trusts lead bytes for lengths and reads valid[i + 1] unchecked, so it needs
  // well-formed input.
  const std::string valid = to_valid_utf8(utf8);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    if (length == 1) {
      // Leads up to 0xc3 cover U+0080 to U+00FF: 0xc3 0xa9 gives (3 << 6) | 0x29 = 0xe9. A
      // three-byte character becomes a single '?'.
      out.push_back(valid[i]);
    } else if (length == 2 && lead <= 0xc3) {
      const auto next = static_cast<unsigned char>(valid[i + 1]);
      out.push_back(static_cast<char>(((lead & 0x1f) << 6) | (next & 0x3f)));
    } else {
      out.push_back('?');
    }
    i += std::min(length, valid.size() - i);
  }
  return out;
}

} // namespace vorma::input::internal
