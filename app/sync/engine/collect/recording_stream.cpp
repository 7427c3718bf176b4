/*
 * Checks and unpacks one sealed envelope in a single pass over a byte source, so the audio goes to
 * a part file without the whole message being held in memory. The header is read in steps and its
 * sender accepted before any of the body is decrypted. The body then flows through stacked readers
 * that hash it, cut it at its declared length, decrypt it and limit its size; several of them
 * remember their own fault, which lets the end result tell a broken transfer from bad content. The
 * hash can be compared only after the last byte, so the part file counts for nothing until
 * StreamedRecording is returned.
 */
#include "app/sync/engine/collect/recording_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "app/sync/incoming/recording_file.h"
#include "vorma-sync-core/age/file.h"
#include "vorma-sync-core/envelope_sender.h"
#include "vorma-sync-core/hashing_reader.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using vs::ReadFailure;
using vs::ReadFailureKind;
using vs::ReadResult;
using vs::SyncErrorKind;

// The recipient count is therefore the byte at index 101.
constexpr std::size_t kFixedHeader = 102; // up to and including the recipient count
constexpr std::size_t kChunk = 8192;

vs::SyncCoreError error_of(SyncErrorKind kind, std::string cause = {}) {
  return vs::SyncCoreError{kind, std::move(cause)};
}

// Unsupported content becomes NeedsUpdate, so the message can wait for a newer app; other errors
// become a refusal.
StreamAttempt refusal(const vs::SyncCoreError& error) {
  if (error.kind == SyncErrorKind::Unsupported) return vs::NeedsUpdate{error.what, error.number};
  return StreamRefused{error};
}

// Exactly `count` bytes of the body, noting when the source ends first.
class BodyReader final : public vs::ByteReader {
public:
  BodyReader(vs::ByteReader& inner, std::uint64_t count) : inner_(inner), remaining_(count) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    // An empty buffer must not reach the source: the zero it would return looks like the end and
    // would set ended_early_.
    if (remaining_ == 0 || buffer.empty()) return 0;
    // The minimum is taken in 64 bits and is no larger than the buffer, so the cast loses nothing.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    auto got = inner_.read(buffer.first(want));
    if (!got) return got;
    if (*got == 0) ended_early_ = true;
    remaining_ -= *got;
    return got;
  }
  bool ended_early() const { return ended_early_; }

private:
  vs::ByteReader& inner_;
  std::uint64_t remaining_;
  bool ended_early_ = false;
};

// The plaintext of an age file read from `inner`, one chunk at a time.
class DecryptReader final : public vs::ByteReader {
public:
  DecryptReader(vs::ByteReader& inner, const vs::Key32& identity)
      : inner_(inner), opener_(identity) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    // A decryption failure is final: later reads repeat it and don't feed the opener again.
    if (failure_) return std::unexpected(ReadFailure{ReadFailureKind::InvalidData, *failure_});
    // Loops because a chunk of input may yield no plaintext yet, and returning 0 for it would look
    // like the end to the caller.
    while (position_ == plain_.size()) {
      if (finished_ || buffer.empty()) return 0;
      plain_.clear();
      position_ = 0;
      std::array<std::uint8_t, kChunk> input{};
      auto got = inner_.read(input);
      // A fault of the source is passed on without being stored, and the opener has not been fed,
      // so an interrupted read can be repeated.
      if (!got) return got;
      auto fed = *got == 0 ? opener_.finish(plain_)
                           : opener_.write(vs::ByteView(input.data(), *got), plain_);
      // finish may still have added plaintext. The flag ends the loop only once that has been
      // handed out too.
      finished_ = *got == 0;
      if (!fed) {
        failure_ = fed.error();
        return std::unexpected(ReadFailure{ReadFailureKind::InvalidData, *failure_});
      }
    }
    const std::size_t n = std::min(buffer.size(), plain_.size() - position_);
    std::memcpy(buffer.data(), plain_.data() + position_, n);
    position_ += n;
    return n;
  }
  // The decryptor's own text of its first failure.
  const std::optional<std::string>& failure() const { return failure_; }

private:
  vs::ByteReader& inner_;
  vs::age::Opener opener_;
  vs::Bytes plain_;
  std::size_t position_ = 0;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

// At most `limit` bytes; a read past them fails and marks the source exceeded.
class LimitReader final : public vs::ByteReader {
public:
  LimitReader(vs::ByteReader& inner, std::uint64_t limit) : inner_(inner), remaining_(limit) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    // At the limit, one more byte is asked for to tell an exact fit from an overrun. With a limit
    // of 10, a source of 10 bytes ends normally and one of 11 fails as exceeded.
    if (remaining_ == 0) {
      std::array<std::uint8_t, 1> probe{};
      auto got = inner_.read(probe);
      if (!got || *got == 0) return got;
      exceeded_ = true;
      return std::unexpected(ReadFailure{ReadFailureKind::Other, "payload too large"});
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    auto got = inner_.read(buffer.first(want));
    if (got) remaining_ -= *got;
    return got;
  }
  bool exceeded() const { return exceeded_; }

private:
  vs::ByteReader& inner_;
  std::uint64_t remaining_;
  bool exceeded_ = false;
};

enum class Fill { Full, Ended };

// Fills bytes[from, to) from the source; Ended when it stops first.
std::expected<Fill, vs::SyncCoreError> fill(vs::ByteReader& source, vs::Bytes& bytes,
                                            std::size_t to) {
  // Appends to what is already there, so calls with 5, 102 and 230 grow one header. `to` must not
  // be below the current size, or the resize would cut bytes off.
  std::size_t at = bytes.size();
  bytes.resize(to);
  while (at < to) {
    auto got = source.read(std::span(bytes.data() + at, to - at));
    if (!got) {
      if (got.error().kind == ReadFailureKind::Interrupted) continue;
      return std::unexpected(error_of(SyncErrorKind::Io, got.error().text));
    }
    if (*got == 0) {
      // Drops the zero padding, so that short_header parses only bytes that really arrived.
      bytes.resize(at);
      return Fill::Ended;
    }
    at += *got;
  }
  return Fill::Full;
}

// The header's refusal of bytes that stopped short (Truncated, or what it sees first).
vs::SyncCoreError short_header(const vs::Bytes& bytes) {
  auto parsed = vs::parse_envelope_header(bytes);
  return parsed ? error_of(SyncErrorKind::Truncated) : parsed.error();
}

// Reads the rest of `source` into nothing; the count, or the source's failure.
std::expected<std::uint64_t, ReadFailure> drain(vs::ByteReader& source) {
  std::array<std::uint8_t, kChunk> sink{};
  std::uint64_t total = 0;
  for (;;) {
    auto got = source.read(sink);
    if (!got) {
      if (got.error().kind == ReadFailureKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return total;
    total += *got;
  }
}

} // namespace

ReadResult StagingReader::read(std::span<std::uint8_t> buffer) {
  auto got = inner_.read(buffer);
  if (!got) return got;
  // The copy stops at kKept bytes while the reader's own caller still gets everything: with room
  // for 100 and a read of 8192, 100 are kept, and later reads add none.
  const std::size_t keep = std::min(*got, kKept - kept_.size());
  kept_.insert(kept_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keep));
  return got;
}

StreamAttempt stream_recording(vs::ByteReader& source, const vs::ReceivingIdentity& me,
                               const vs::Roster& roster, const std::filesystem::path& part_file,
                               std::uint64_t now_ms) {
  // The header, as its bytes arrive: magic and version, the fixed part, the recipients.
  vs::Bytes head;
  // The version is judged from these 5 bytes alone, before the fixed layout is relied on, since a
  // newer version could arrange the rest differently.
  auto got = fill(source, head, 5);
  if (!got) return StreamRefused{got.error()};
  if (*got == Fill::Ended) return refusal(short_header(head));
  if (std::memcmp(head.data(), "VSE1", 4) != 0)
    return StreamRefused{error_of(SyncErrorKind::BadMagic)};
  if (head[4] == 0) return StreamRefused{error_of(SyncErrorKind::BadVersion)};
  if (head[4] >= 2) return vs::NeedsUpdate{vs::UnsupportedWhat::Version, head[4]};
  got = fill(source, head, kFixedHeader);
  if (!got) return StreamRefused{got.error()};
  if (*got == Fill::Ended) return refusal(short_header(head));
  const std::size_t count = head[kFixedHeader - 1];
  // Checked before the count sets the size of the next read. The parser's own error is preferred,
  // with Codec as the fallback.
  if (count < 1 || count > vs::kMaxEnvelopeRecipients) {
    auto parsed = vs::parse_envelope_header(head);
    return refusal(parsed ? error_of(SyncErrorKind::Codec) : parsed.error());
  }
  // One recipient gives 230 bytes, two give 254.
  const std::size_t header_len = 206 + 24 * count;
  got = fill(source, head, header_len);
  if (!got) return StreamRefused{got.error()};
  if (*got == Fill::Ended) return refusal(short_header(head));
  auto parsed = vs::parse_envelope_header(head);
  if (!parsed) return refusal(parsed.error());
  // If the two lengths differed, the body would be read from the wrong offset.
  if (parsed->header_len != header_len) return StreamRefused{error_of(SyncErrorKind::Codec)};
  const vs::EnvelopeHeader& header = parsed->header;

  // Done before any body byte is read, so the length and hash relied on below come from an
  // accepted sender.
  auto verdict = vs::verify_sender(me.keys, roster, roster.group_id, header);
  if (!verdict) return StreamRefused{verdict.error()};
  if (const auto* behind = std::get_if<vs::NeedRoster>(&*verdict))
    return vs::NeedsRoster{behind->roster_epoch};
  const bool from_phone =
      std::get<vs::SenderAccepted>(*verdict).sender.role == vs::DeviceRole::Phone;
  // Bounding the length here also keeps the body_len + 1 below from wrapping around.
  if (header.body_len > kMaxRecordingBody) return StreamRefused{error_of(SyncErrorKind::TooLarge)};

  // The body: counted and hashed, cut at its declared length, decrypted.
  vs::HashingReader hashed(source, header.body_len + 1);
  // The hashing reader may go one byte past the point where this one stops. For a body of 1000
  // bytes, that 1001st byte is how surplus data is noticed at the end.
  BodyReader body(hashed, header.body_len);
  DecryptReader plain(body, me.age_secret);
  // A fault inside the content is first a fault of the transfer, then of a
  // body that stopped short (its age stream breaks there), then of decryption.
  auto content_fault = [&](vs::SyncCoreError fault) -> StreamAttempt {
    if (hashed.first_failure())
      return StreamRefused{error_of(SyncErrorKind::Io, *hashed.first_failure())};
    // Asked before the decryptor's failure, because a cut body breaks decryption as well. In the
    // other order a lost connection would be taken for bad content and the message rejected.
    if (body.ended_early()) return StreamRefused{error_of(SyncErrorKind::Io, "body ended early")};
    if (plain.failure()) return StreamRefused{error_of(SyncErrorKind::Decrypt, *plain.failure())};
    return refusal(fault);
  };

  std::array<std::uint8_t, 2> kind_codec{};
  std::size_t have = 0;
  // A read may return just one byte, so the loop goes on until both the kind and the codec are
  // there.
  while (have < kind_codec.size()) {
    auto read = plain.read(std::span(kind_codec).subspan(have));
    if (!read) {
      if (read.error().kind == ReadFailureKind::Interrupted) continue;
      return content_fault(error_of(SyncErrorKind::Io, read.error().text));
    }
    if (*read == 0) return content_fault(error_of(SyncErrorKind::Truncated));
    have += *read;
  }
  const std::uint8_t kind = kind_codec[0];
  const std::uint8_t codec = kind_codec[1];
  if (kind == 0) return StreamRefused{error_of(SyncErrorKind::Codec)};
  if (kind > vs::kMaxMessageKind) return vs::NeedsUpdate{vs::UnsupportedWhat::Kind, kind};
  // Phones may send only recordings, and desktops anything else. A phone with kind 1 compares true
  // with false and is refused, as is a desktop with a recording.
  if (from_phone != (kind == vs::kKindStagedRecording))
    return StreamRefused{error_of(SyncErrorKind::KindNotAllowed)};
  if (codec == 1) return StreamRefused{error_of(SyncErrorKind::Codec)};
  if (codec > vs::kCodecDeflate) return vs::NeedsUpdate{vs::UnsupportedWhat::Codec, codec};
  // A desktop's ordinary message: the ordinary path opens it.
  if (kind != vs::kKindStagedRecording)
    return StreamRefused{error_of(SyncErrorKind::KindNotAllowed), true};
  // Codecs too new to know were sorted out above, so what is left here is a known codec that a
  // recording may not use.
  if (codec != vs::kCodecStored) return StreamRefused{error_of(SyncErrorKind::Codec)};

  LimitReader content(plain, kMaxRecordingBody);
  auto meta = read_recording(content, kind, now_ms, part_file);
  // Draining takes the decryptor to its end, where finish checks that the encrypted stream is
  // complete. Without it, a recording cut off after its last needed byte could pass.
  auto left = meta ? drain(content) : std::expected<std::uint64_t, ReadFailure>(0);
  // Comes first because running over the limit also makes read_recording or the drain fail, and
  // their errors would hide the real cause.
  if (content.exceeded()) return StreamRefused{error_of(SyncErrorKind::TooLarge)};
  if (!meta) return content_fault(meta.error());
  if (!left) return content_fault(error_of(SyncErrorKind::Io, left.error().text));
  // Plaintext left over after the recording means that the content is malformed.
  if (*left > 0) return content_fault(error_of(SyncErrorKind::Codec));

  // The body's end: nothing past its length, and the hash the header signed.
  auto extra = drain(hashed);
  if (!extra) return StreamRefused{error_of(SyncErrorKind::Io, extra.error().text)};
  // A short body is reported as Io before the hash is compared, since its hash would differ too
  // and turn a transfer fault into a rejection.
  if (body.ended_early() || hashed.total() < header.body_len)
    return StreamRefused{error_of(SyncErrorKind::Io, "body ended early")};
  if (*extra > 0) return StreamRefused{error_of(SyncErrorKind::BodyHashMismatch)};
  // Taken only after the drain, when every body byte has gone through the hash.
  const vs::Digest32 digest = hashed.digest();
  if (digest != header.body_hash) return StreamRefused{error_of(SyncErrorKind::BodyHashMismatch)};
  // The part file stays under its temporary name; the final name is left to the caller.
  return StreamedRecording{header, std::move(*meta)};
}

} // namespace vorma::app::sync
