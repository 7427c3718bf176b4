// Writing a phone recording's audio into its part file as it streams in:
// the recording header is read and checked first, and only then is the file
// made, so a refused recording leaves nothing on disk.
//
//   auto meta = read_recording(content, kind, now_ms, part_file_path(incoming, id));
//   if (!meta) return refuse(meta.error());   // KindNotAllowed, Codec, TooLarge, Io, ...
#pragma once

#include <cstdint>
#include <filesystem>

#include "vorma-sync-core/byte_reader.h"
#include "vorma-sync-core/exchange/recording_meta.h"

namespace vorma::app::sync {

// KindNotAllowed (nothing read) for a kind other than 5; the header's
// refusals (`read_recording_header`); then creates the file's folder and the
// file (truncating it), copies the rest of `content` into it through a
// 256 KiB buffer, flushes and syncs it. File-system faults and faults of
// `content` are Io.
vorma::sync::SyncResult<vorma::sync::RecordingMeta>
read_recording(vorma::sync::ByteReader& content, std::uint8_t kind, std::uint64_t now_ms,
               const std::filesystem::path& part_file);

} // namespace vorma::app::sync
