/*
 * Serialises engine events to JSON text by hand and sends them to the front end's pages.
 * write_engine_event opens the outer object and visits the event; the matching write overload adds
 * "type" and then the members, through a Writer that appends straight to the output string and
 * keeps track of commas. Absent optional values are left out, not written as null.
 * emit_engine_event hands the finished text to the shell, and host_emit_event is the form that
 * logs a failure where the other returns it.
 */
#include "app/engine/engine_event_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

using namespace vorma::engine;

constexpr std::string_view kTarget = "vorma_app::engine";
constexpr std::string_view kEventName = "engine:event";
// Just the first reservation, not a limit: a longer event makes the string grow.
constexpr std::size_t kStartCapacity = 128;

// Writes members of one object in order; the first member gets no comma.
class Writer {
public:
  // Keeps a reference and appends, so the string must outlive the writer and its earlier contents
  // stay.
  explicit Writer(std::string& out) : out_(out) {}

  void open() {
    out_ += '{';
    first_ = true;
  }
  void close() { out_ += '}'; }

  // Writes the comma for the member before it, so exactly one value must follow each key.
  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name; // keys are plain ASCII
    out_ += "\":";
  }

  void string(std::string_view text) { write_string(text); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }

  // JSON has no NaN or infinity, so those become null. The type is kept on purpose: a float 0.1f
  // is written as 0.1, while widening it to double first would give 0.10000000149011612.
  template <class Number> void number(Number value) {
    if constexpr (std::is_floating_point_v<Number>) {
      if (!std::isfinite(value)) {
        out_ += "null";
        return;
      }
    }
    // Large enough for the longest results: a 64-bit integer needs at most 20 characters and the
    // shortest form of a double at most 24.
    char buffer[32];
    // Shortest text that reads back as the same value, in the value's own type.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) {
      out_ += "null"; // cannot happen with this buffer size
      return;
    }
    out_.append(buffer, end);
  }

  // Members: `s.key("a"); s.string(...)` and helpers for optional values.
  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void member_bool(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }
  template <class Number> void member_number(std::string_view name, Number value) {
    key(name);
    number(value);
  }
  // An empty optional drops the key as well, so a receiver sees a missing member and not a null.
  void optional_member(std::string_view name, const std::optional<std::string>& text) {
    if (text) member(name, *text);
  }
  template <class Number>
  void optional_number(std::string_view name, const std::optional<Number>& value) {
    if (value) member_number(name, *value);
  }
  // A flag the receiver reads as false when missing: written only when set.
  void flag(std::string_view name, bool value) {
    if (value) member_bool(name, true);
  }

  // Nested values reuse the writer; `first_` is saved around them.
  template <class Body> void object(Body&& body) {
    const bool outer = first_;
    open();
    body();
    close();
    // The object followed a key, so the saved value is false and the next member gets its comma,
    // even if the body wrote nothing and left first_ true.
    first_ = outer;
  }
  template <class Items, class Each> void array(const Items& items, Each&& each) {
    const bool outer = first_;
    out_ += '[';
    // Items have no keys, so their commas are counted here and not through first_, which nested
    // objects change.
    bool first_item = true;
    for (const auto& item : items) {
      if (!first_item) out_ += ',';
      first_item = false;
      each(item);
    }
    out_ += ']';
    first_ = outer;
  }

private:
  // JSON string escaping as the channel's own codec writes it: the two
  // mandatory escapes, short forms for the usual controls, \u00XX for the
  // other controls, everything else passed through. Bytes that are not UTF-8
  // become U+FFFD, so the event always reaches a page as valid text.
  void write_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Everything from run up to p can be copied unchanged, and is appended in one go when an
    // escape interrupts it. For a"b the quote flushes a, then writes its escape and moves run past
    // it, and the last flush adds b.
    const auto* run = p; // start of bytes copied as they stand
    const auto flush = [&](const unsigned char* upto) {
      out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
    };
    while (p < end) {
      const unsigned char c = *p;
      // Plain ASCII just extends the run. The byte is unsigned; as a signed char, values from 0x80
      // up would be negative and fail the tests below.
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++p;
        continue;
      }
      if (c >= 0x80) {
        // A well-formed sequence joins the run whole, so its bytes are not examined one by one.
        const std::size_t length = utf8_sequence_length(p, end);
        if (length > 0) {
          p += length;
          continue;
        }
        flush(p);
        out_ += "\xEF\xBF\xBD";
        // Skips one byte only, so decoding picks up again at the next possible lead byte. A
        // cut-off E2 82 at the end therefore gives two replacement characters.
        run = ++p;
        continue;
      }
      flush(p);
      switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
      }
      run = ++p;
    }
    // The text after the last escape is still waiting here; without this flush it would be lost.
    flush(p);
    out_ += '"';
  }

  // The length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80),
  // or 0 when it is not one (overlong forms, surrogates and values past
  // U+10FFFF included).
  static std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only encode ASCII in two bytes, an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed second byte does the range checks without decoding. E0 A0 80 is U+0800, the
      // first value that needs three bytes, and ED 9F BF is U+D7FF, the last before the
      // surrogates.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // Likewise F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
      // U+10FFFF, the last one there is.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    // Must come before p[1] is read, as the text may end right after the lead byte.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
  }

  std::string& out_;
  bool first_ = true;
};

// The name switches have no default case, so a compiler can warn when a new kind is not handled.
// The return after the switch covers a value outside the enumeration.
std::string_view error_kind_name(EngineErrorKind kind) {
  switch (kind) {
  case EngineErrorKind::ModelLoad: return "modelLoad";
  case EngineErrorKind::Capture: return "capture";
  case EngineErrorKind::RecordingStart: return "recordingStart";
  case EngineErrorKind::WorkerCrash: return "workerCrash";
  }
  return "modelLoad";
}

std::string_view warning_kind_name(HealthWarningKind kind) {
  switch (kind) {
  case HealthWarningKind::MicUnavailable: return "micUnavailable";
  case HealthWarningKind::AudioArtifactsUnavailable: return "audioArtifactsUnavailable";
  case HealthWarningKind::AudioSourceFallback: return "audioSourceFallback";
  case HealthWarningKind::AsrDegraded: return "asrDegraded";
  case HealthWarningKind::DeviceRecovered: return "deviceRecovered";
  case HealthWarningKind::MicLost: return "micLost";
  }
  return "micUnavailable";
}

std::string_view match_kind_name(SpeakerMatchKind kind) {
  switch (kind) {
  case SpeakerMatchKind::Tentative: return "tentative";
  case SpeakerMatchKind::Matched: return "matched";
  case SpeakerMatchKind::Locked: return "locked";
  case SpeakerMatchKind::Manual: return "manual";
  case SpeakerMatchKind::Default: return "default";
  }
  return "default";
}

// Writes a whole object as a value, so the caller must have written the key first.
void write_speaker(Writer& w, const SpeakerMatch& s) {
  w.object([&] {
    w.member("speakerId", s.speaker_id);
    w.optional_member("speakerLabel", s.speaker_label);
    w.member_number("speakerColor", s.speaker_color);
    w.member("kind", match_kind_name(s.kind));
    w.optional_number("confidence", s.confidence);
    if (s.runner_up) {
      w.key("runnerUp");
      w.object([&] {
        w.member("speakerId", s.runner_up->speaker_id);
        w.optional_member("speakerLabel", s.runner_up->speaker_label);
        w.member_number("margin", s.runner_up->margin);
      });
    }
    w.optional_member("matchRule", s.match_rule);
  });
}

// The write overloads add members only; the enclosing braces come from write_engine_event.
void write(Writer& w, const ModelsReady&) { w.member("type", "modelsReady"); }

void write(Writer& w, const SessionStarted& e) {
  w.member("type", "sessionStarted");
  w.optional_member("sessionId", e.session_id);
  w.optional_member("meetingId", e.meeting_id);
  w.optional_number("startedAt", e.started_at);
  w.member_bool("isResume", e.is_resume);
}

void write(Writer& w, const SessionStopped& e) {
  w.member("type", "sessionStopped");
  w.optional_member("sessionId", e.session_id);
  w.optional_member("meetingId", e.meeting_id);
  // These two flags appear only when true, unlike "isResume" above, which is written either way.
  w.flag("discarded", e.discarded);
  w.flag("isImport", e.is_import);
}

void write(Writer& w, const CommittedUtterance& u) {
  w.member("type", "utterance");
  w.member("id", u.id);
  w.member("source", u.source);
  w.member("state", utterance_state_name(u.state));
  w.member("text", u.text);
  w.member_number("startTime", u.start_time);
  w.optional_number("endTime", u.end_time);
  if (u.speaker) {
    w.key("speaker");
    write_speaker(w, *u.speaker);
  }
  // An embedding that is present but empty is written as [], which a receiver can tell from a
  // missing one.
  if (u.embedding) {
    w.key("embedding");
    w.array(*u.embedding, [&](float value) { w.number(value); });
  }
  if (u.embedding_window) {
    w.key("embeddingWindow");
    w.object([&] {
      w.member_number("startSec", u.embedding_window->start_sec);
      w.member_number("lenSec", u.embedding_window->len_sec);
      w.member_bool("ambiguous", u.embedding_window->ambiguous);
    });
  }
  if (u.word_timings) {
    w.key("wordTimings");
    w.array(*u.word_timings, [&](const WordTiming& t) {
      w.object([&] {
        w.member("word", t.word);
        w.member_number("startTime", t.start_time);
        w.member_number("endTime", t.end_time);
      });
    });
  }
  w.optional_member("language", u.language);
}

void write(Writer& w, const EngineError& e) {
  w.member("type", "error");
  w.member("message", e.message);
  w.member_bool("fatal", e.fatal);
  w.member("kind", error_kind_name(e.kind));
}

void write(Writer& w, const MuteChanged& e) {
  w.member("type", "muteChanged");
  w.member("source", e.source);
  w.member_bool("isMuted", e.is_muted);
}

void write(Writer& w, const HealthWarning& e) {
  w.member("type", "healthWarning");
  w.member("kind", warning_kind_name(e.kind));
  w.member("message", e.message);
  w.optional_number("consecutiveFailures", e.consecutive_failures);
  // This list is not optional in the event, so emptiness decides whether the key is written.
  if (!e.selections.empty()) {
    w.key("selections");
    w.array(e.selections, [&](const StaleSelection& s) {
      w.object([&] {
        w.member("deviceUid", s.device_uid);
        // Any channel other than the microphone is reported as "system".
        w.member("channel", s.channel == CaptureChannel::Mic ? "mic" : "system");
      });
    });
  }
}

} // namespace

// Appends one complete object without clearing `out`, so a caller can build it into a longer text.
void write_engine_event(std::string& out, const EngineEvent& event) {
  Writer w(out);
  w.open();
  // The overload is picked at compile time for each alternative, so a new event type does not
  // build until it has a write function.
  std::visit([&](const auto& variant) { write(w, variant); }, event);
  w.close();
}

std::string engine_event_json(const EngineEvent& event) {
  std::string out;
  out.reserve(kStartCapacity);
  write_engine_event(out, event);
  return out;
}

Status emit_engine_event(AppHandle& app, const EngineEvent& event) {
  return app.shell().emit_payload_text(kEventName, engine_event_json(event));
}

// For callers that cannot act on a failure: the error is logged and the event is dropped, with no
// second attempt.
void host_emit_event(AppHandle& app, EngineEvent event) {
  if (auto sent = emit_engine_event(app, event); !sent)
    log::error(kTarget, "Failed to emit engine event: {}", sent.error().message);
}

} // namespace vorma::app::engine
