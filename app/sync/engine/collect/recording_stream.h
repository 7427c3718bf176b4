// Reading one phone recording envelope as a stream: the header is checked as
// its bytes arrive, the body hashed and decrypted on the fly and the audio
// written straight into the part file; only a body that verified whole
// counts. Nothing is stored, renamed or acknowledged here.
//
//   StagingReader download(*stream);
//   StreamAttempt attempt = stream_recording(download, me, roster, part_file, now_ms);
//   if (auto* refused = std::get_if<StreamRefused>(&attempt)) reject(download.kept(), ...);
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "vorma-sync-core/byte_reader.h"
#include "vorma-sync-core/exchange/recording_meta.h"
#include "vorma-sync-core/open.h"

namespace vorma::app::sync {

// Passes a download through and keeps a copy of its first 1,024 bytes,
// which hold the whole envelope header for a rejection.
class StagingReader final : public vorma::sync::ByteReader {
public:
  static constexpr std::size_t kKept = 1024;
  explicit StagingReader(vorma::sync::ByteReader& inner) : inner_(inner) {}
  vorma::sync::ReadResult read(std::span<std::uint8_t> buffer) override;
  const vorma::sync::Bytes& kept() const { return kept_; }

private:
  vorma::sync::ByteReader& inner_;
  vorma::sync::Bytes kept_;
};

inline constexpr std::uint64_t kMaxRecordingBody = 94'371'840; // 90 MiB

// The audio is in the part file and the body verified.
struct StreamedRecording {
  vorma::sync::EnvelopeHeader header;
  vorma::sync::RecordingMeta meta;
};
// The envelope failed; `not_a_recording` marks a desktop's ordinary message
// that reached this path (KindNotAllowed).
struct StreamRefused {
  vorma::sync::SyncCoreError error;
  bool not_a_recording = false;
};
using StreamAttempt = std::variant<StreamedRecording, StreamRefused, vorma::sync::NeedsRoster,
                                   vorma::sync::NeedsUpdate>;

// One attempt over `source`. The part file is written only once the
// recording header passed; the caller removes it unless the attempt
// succeeded. An Io refusal is a fault of the transfer or the disk, or a body
// that ended before its declared length.
StreamAttempt stream_recording(vorma::sync::ByteReader& source,
                               const vorma::sync::ReceivingIdentity& me,
                               const vorma::sync::Roster& roster,
                               const std::filesystem::path& part_file, std::uint64_t now_ms);

} // namespace vorma::app::sync
