#include "app/sync/engine/upload/envelope_file.h"

#include <system_error>

#include "app/sync/engine/outbox.h"
#include "vorma-core/file_bytes.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {

std::expected<std::filesystem::path, std::string>
write_envelope_file(const std::filesystem::path& outgoing_dir, const MessageId& message_id,
                    vorma::sync::ByteView envelope) {
  const std::filesystem::path final_path = outgoing_dir / vorma::sync::to_hex(message_id);
  std::filesystem::path partial = final_path;
  partial += ".partial";
  const std::string_view bytes(reinterpret_cast<const char*>(envelope.data()), envelope.size());
  if (auto written = vorma::write_file_bytes(partial, bytes); !written) {
    remove_outgoing_file(partial);
    return std::unexpected(written.error().message);
  }
  std::error_code renamed;
  std::filesystem::rename(partial, final_path, renamed);
  if (renamed) {
    remove_outgoing_file(partial);
    return std::unexpected(renamed.message());
  }
  return final_path;
}

std::expected<vorma::sync::Bytes, std::string>
read_envelope_file(const std::filesystem::path& path) {
  auto content = vorma::read_file_bytes(path);
  if (!content) return std::unexpected(content.error().message);
  return vorma::sync::Bytes(content->begin(), content->end());
}

} // namespace vorma::app::sync
