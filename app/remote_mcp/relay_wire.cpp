/*
 * Converts between JSON text and the typed relay messages and link credential. Incoming text first
 * passes the strict parser with its limits, then a `Members` view fetches each member and checks
 * its type; the first failure is returned as the error and no partial result comes out. Outgoing
 * messages are assembled as text, so that a session message can be embedded without being parsed
 * again. A credential is made from random bytes, stored as a small JSON object and checked again
 * when read.
 */
#include "app/remote_mcp/relay_wire.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "vorma-core/random.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::remote_mcp {

namespace {

// Limits nesting for both frames and stored links, counting the outer object.
constexpr std::size_t kMaxDepth = 128;

// Uppercase digits are refused, matching what `random_hex` writes.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Quotes and escapes text as a JSON string: app "7" becomes "app \"7\"". Invalid UTF-8 is replaced
// by U+FFFD, because the library's default handler would throw.
std::string json_string(std::string_view text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The members of one object, read strictly: each getter names what is wrong.
class Members {
public:
  // Keeps a reference, so the object must outlive this view. `where` is put before each error,
  // such as "apps[0]: " for a list entry, and is empty for a top-level message.
  explicit Members(const Json& object, std::string where = {})
      : object_(object), where_(std::move(where)) {}

  // Null means the member is absent. A member whose value is JSON null is found, and then fails
  // the type check of the typed getters. The pointer is valid as long as the object is.
  const Json* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  Result<std::string> string(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail("{}missing member `{}`", where_, key);
    if (!value->is_string()) return fail("{}member `{}` is not a string", where_, key);
    return value->get<std::string>();
  }

  // Only absence means false; a present value of another type, such as "yes" or null, is an error.
  Result<bool> optional_bool(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) return fail("{}member `{}` is not a boolean", where_, key);
    return value->get<bool>();
  }

  Result<std::int64_t> int64(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail("{}missing member `{}`", where_, key);
    // The library counts unsigned numbers as integers too, so the second test singles out the
    // signed ones. -5 is taken here and 17 by the next branch. 9223372036854775808 is one above
    // the signed maximum and falls through to the error, as does 1.5.
    if (value->is_number_integer() && !value->is_number_unsigned())
      return value->get<std::int64_t>();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
    return fail("{}member `{}` is not a 64-bit integer", where_, key);
  }

private:
  const Json& object_;
  std::string where_;
};

Result<LinkedApp> read_linked_app(const Json& value, std::size_t index) {
  const std::string where = fmt::format("apps[{}]: ", index);
  if (!value.is_object()) return fail("{}not an object", where);
  const Members members(value, where);
  LinkedApp app;
  VORMA_ASSIGN_OR_RETURN(app.id, members.string("id"));
  VORMA_ASSIGN_OR_RETURN(app.client, members.string("client"));
  VORMA_ASSIGN_OR_RETURN(app.linked_at, members.int64("linkedAt"));
  VORMA_ASSIGN_OR_RETURN(app.writes, members.optional_bool("writes"));
  return app;
}

// Tags are matched exactly, so "Open" is unknown. Members that no branch asks for are ignored,
// which lets a message carry extra ones.
Result<Down> read_variant(std::string_view tag, const Members& members) {
  if (tag == "open") {
    down::Open open;
    VORMA_ASSIGN_OR_RETURN(open.session, members.string("s"));
    VORMA_ASSIGN_OR_RETURN(open.client, members.string("client"));
    VORMA_ASSIGN_OR_RETURN(open.writes, members.optional_bool("writes"));
    return open;
  }
  if (tag == "msg") {
    down::Msg msg;
    VORMA_ASSIGN_OR_RETURN(msg.session, members.string("s"));
    // Any JSON value will do, including a string or null; only a missing `m` is refused.
    const Json* message = members.find("m");
    if (message == nullptr) return fail("missing member `m`");
    msg.message = *message;
    return msg;
  }
  if (tag == "close") {
    down::Close close;
    VORMA_ASSIGN_OR_RETURN(close.session, members.string("s"));
    return close;
  }
  if (tag == "code") {
    down::Code code;
    VORMA_ASSIGN_OR_RETURN(code.code, members.string("code"));
    return code;
  }
  if (tag == "apps") {
    const Json* apps = members.find("apps");
    if (apps == nullptr) return fail("missing member `apps`");
    if (!apps->is_array()) return fail("member `apps` is not an array");
    down::Apps list;
    list.apps.reserve(apps->size());
    for (std::size_t i = 0; i < apps->size(); ++i) {
      // One bad entry refuses the whole list, and its index goes into the error.
      VORMA_ASSIGN_OR_RETURN(auto app, read_linked_app((*apps)[i], i));
      list.apps.push_back(std::move(app));
    }
    return list;
  }
  // The tag is quoted as JSON, so control characters in it appear escaped in the error.
  return fail("unknown message tag {}", json_string(tag));
}

} // namespace

Result<std::string> random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (auto filled = fill_random_bytes(
          {reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()});
      !filled)
    return fail("no randomness: {}", filled.error().message);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (const char c : raw) {
    // Without the cast a signed char would go wrong: byte 0xa7 would be negative and index outside
    // the table. As unsigned it gives 10 and 7, so "a7".
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

Result<Link> make_link() {
  Link link;
  VORMA_ASSIGN_OR_RETURN(link.id, random_hex(16));
  VORMA_ASSIGN_OR_RETURN(link.key, random_hex(32));
  return link;
}

std::string write_link(const Link& link) {
  OrderedJson stored = OrderedJson::object();
  stored["id"] = link.id;
  stored["key"] = link.key;
  return stored.dump();
}

Result<Link> read_link(std::string_view stored) {
  auto unreadable = [](std::string_view why) { return fail("remote link unreadable: {}", why); };
  auto value = parse_strict_json(stored, {.max_depth = kMaxDepth});
  if (!value) return unreadable(value.error().message);

  Link link;
  if (value->is_array()) {
    // The size is tested first, so both element reads are in range.
    if (value->size() != 2 || !(*value)[0].is_string() || !(*value)[1].is_string())
      return unreadable("expected an array of two strings");
    link = {(*value)[0].get<std::string>(), (*value)[1].get<std::string>()};
  } else if (value->is_object()) {
    const Members members(*value);
    auto id = members.string("id");
    if (!id) return unreadable(id.error().message);
    auto key = members.string("key");
    if (!key) return unreadable(key.error().message);
    link = {std::move(*id), std::move(*key)};
  } else {
    return unreadable("expected an object or an array");
  }
  // Checked for both stored shapes. Emptiness needs its own test, because `all_of` is true for an
  // empty range. The length is not checked, so "0a1b" passes, and the key may be any string.
  if (link.id.empty() || !std::all_of(link.id.begin(), link.id.end(), is_hex_digit))
    return unreadable("the id is not lowercase hexadecimal");
  return link;
}

std::string write_up(const Up& message) {
  std::string text;
  text.reserve(128);
  std::visit(
      [&text](const auto& up) {
        using T = std::decay_t<decltype(up)>;
        if constexpr (std::is_same_v<T, up::CodeRequest>) {
          text += R"({"t":"code?"})";
        } else if constexpr (std::is_same_v<T, up::AppsRequest>) {
          text += R"({"t":"apps?"})";
        } else if constexpr (std::is_same_v<T, up::Revoke>) {
          text += R"({"t":"revoke","id":)";
          text += json_string(up.id);
          // Session and id go through `json_string`, as they may hold quotes.
          text += '}';
        } else {
          text += R"({"t":"msg","s":)";
          text += json_string(up.session);
          text += R"(,"m":)";
          // Appended as it stands, without a check: the caller must supply exactly one JSON value,
          // or the frame is not valid JSON. The text [1,"two"] travels as an array, not as a
          // string.
          text += up.message;
          text += '}';
        }
      },
      message);
  return text;
}

Result<Down> read_down(std::string_view frame) {
  // The size limit counts the bytes of the frame's text. A bare "pong" is not JSON and fails here,
  // so the keep-alive answer has to be picked out before this call.
  VORMA_ASSIGN_OR_RETURN(
      auto value, parse_strict_json(frame, {.max_depth = kMaxDepth, .max_bytes = kMaxFrameBytes}));
  if (!value.is_object()) return fail("expected a JSON object");
  const Members members(value);
  const Json* tag = members.find("t");
  if (tag == nullptr) return fail("missing member `t`");
  if (!tag->is_string()) return fail("member `t` is not a string");
  // The tag and `members` both refer into `value`, which lives until this call returns; whatever
  // the result keeps is copied out.
  return read_variant(tag->get_ref<const std::string&>(), members);
}

OrderedJson linked_app_json(const LinkedApp& app) {
  OrderedJson json = OrderedJson::object();
  json["id"] = app.id;
  json["client"] = app.client;
  json["linkedAt"] = app.linked_at;
  json["writes"] = app.writes;
  return json;
}

} // namespace vorma::app::remote_mcp
