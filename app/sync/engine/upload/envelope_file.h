// Sealed envelopes as files of the outgoing folder, named by their message
// id in lowercase hex. A file is written under the same name with the
// extension ".partial" and renamed once whole, so a crash leaves only a
// partial file or an unrecorded one, both of which the sweep removes.
//
//   auto path = write_envelope_file(engine.outgoing_dir, message_id, sealed.file);
//   if (!path) fail("sync: write envelope failed: " + path.error());
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/sync/mailbox/mailbox.h"
#include "vorma-sync-core/bytes.h"

namespace vorma::app::sync {

// The final path, or the system's reason; nothing is left behind on failure.
std::expected<std::filesystem::path, std::string>
write_envelope_file(const std::filesystem::path& outgoing_dir, const MessageId& message_id,
                    vorma::sync::ByteView envelope);

// The whole file, read straight into the buffer it is returned in, or the
// system's reason.
std::expected<vorma::sync::Bytes, std::string>
read_envelope_file(const std::filesystem::path& path);

// Whether the file holds exactly `expected`, read a piece at a time beside
// it rather than as a second whole copy; or the system's reason.
std::expected<bool, std::string> envelope_file_holds(const std::filesystem::path& path,
                                                     vorma::sync::ByteView expected);

} // namespace vorma::app::sync
