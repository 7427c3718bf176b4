#include "app/sync/engine/upload/envelope_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/sync/engine/outbox.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/file_bytes.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {

namespace {

// Writes the whole of `bytes` to a new file and syncs it to disk, so that an
// envelope recorded after the rename is whole even after a power cut.
std::expected<void, std::string> write_synced(const std::filesystem::path& path,
                                              std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  if (!vorma::write_all(fd, bytes)) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected(reason);
  }
  if (::fsync(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected(reason);
  }
  if (::close(fd) != 0) return std::unexpected(std::strerror(errno));
  return {};
}

} // namespace

std::expected<std::filesystem::path, std::string>
write_envelope_file(const std::filesystem::path& outgoing_dir, const MessageId& message_id,
                    vorma::sync::ByteView envelope) {
  const std::filesystem::path final_path = outgoing_dir / vorma::sync::to_hex(message_id);
  std::filesystem::path partial = final_path;
  partial += ".partial";
  const std::string_view bytes(reinterpret_cast<const char*>(envelope.data()), envelope.size());
  if (auto written = write_synced(partial, bytes); !written) {
    remove_outgoing_file(partial);
    return std::unexpected(written.error());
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
