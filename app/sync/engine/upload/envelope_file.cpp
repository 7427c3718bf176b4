/*
 * Stores sealed envelopes as files, reads them back whole, and compares them with bytes in memory.
 * A write goes through open, write, fsync and close under the partial name, and only then the
 * rename, so the final name never shows half a file. Both readers go through OpenFile, whose read
 * comes back short only at the end of the file, and they rely on that to know when to stop.
 * Failures come back as the system's text.
 */
#include "app/sync/engine/upload/envelope_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/sync/engine/outbox.h"
#include "vorma-core/error.h"
#include "vorma-core/fd_io.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {

namespace {

// Writes the whole of `bytes` to a new file and syncs it to disk, so that an
// envelope recorded after the rename is whole even after a power cut.
std::expected<void, std::string> write_synced(const std::filesystem::path& path,
                                              std::string_view bytes) {
  // O_TRUNC drops whatever an interrupted earlier write left under the same partial name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  if (!vorma::write_all(fd, bytes)) {
    // Copied before close, which may itself change errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected(reason);
  }
  if (::fsync(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected(reason);
  }
  // Some file systems report a failed write only at close, so this result counts too.
  if (::close(fd) != 0) return std::unexpected(std::strerror(errno));
  return {};
}

std::string system_reason(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Closes the file it is given when it goes.
class OpenFile {
public:
  explicit OpenFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  // A copy would close the same descriptor a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // Up to `buffer.size()` bytes, fewer only at the end; 0 at the end.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
      // A signal interrupted the call before any byte arrived, so it is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(system_reason(errno));
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  }

private:
  int fd_;
};

constexpr std::size_t kPieceBytes = 64 * 1024;

} // namespace

std::expected<std::filesystem::path, std::string>
write_envelope_file(const std::filesystem::path& outgoing_dir, const MessageId& message_id,
                    vorma::sync::ByteView envelope) {
  const std::filesystem::path final_path = outgoing_dir / vorma::sync::to_hex(message_id);
  std::filesystem::path partial = final_path;
  // += extends the file name itself, where / would add a path component; both names stay in one
  // folder, so the rename never crosses file systems.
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
  OpenFile file(path);
  // errno still holds the constructor's open failure, as nothing runs in between.
  if (file.fd() < 0) return std::unexpected(system_reason(errno));
  // Sized from the file's length, one byte more to see its end; a file that
  // grows meanwhile is still read whole.
  struct stat status {};
  // A failed fstat only loses the size hint: the buffer then starts at one byte and grows.
  const std::size_t expected_size = ::fstat(file.fd(), &status) == 0 && status.st_size > 0
                                        ? static_cast<std::size_t>(status.st_size)
                                        : 0;
  // A 10-byte file gets 11 bytes of room; the read returns 10, which is short, and the loop ends
  // without growing.
  vorma::sync::Bytes bytes(expected_size + 1);
  std::size_t filled = 0;
  for (;;) {
    // At least doubles: a full 11-byte buffer grows by 65536 to 65547.
    if (filled == bytes.size()) bytes.resize(bytes.size() + std::max(bytes.size(), kPieceBytes));
    VORMA_ASSIGN_OR_RETURN(const std::size_t got, file.read(std::span(bytes).subspan(filled)));
    filled += got;
    if (filled < bytes.size()) break;
  }
  bytes.resize(filled);
  return bytes;
}

std::expected<bool, std::string> envelope_file_holds(const std::filesystem::path& path,
                                                     vorma::sync::ByteView expected) {
  OpenFile file(path);
  if (file.fd() < 0) return std::unexpected(system_reason(errno));
  vorma::sync::Bytes piece(kPieceBytes);
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(const std::size_t got, file.read(piece));
    // The file has ended, so it matches only if no expected bytes are left over.
    if (got == 0) return expected.empty();
    // The length is tested first, so std::equal never runs past the end of `expected`.
    if (got > expected.size() || !std::equal(piece.begin(), piece.begin() + got, expected.begin()))
      return false;
    expected = expected.subspan(got);
  }
}

} // namespace vorma::app::sync
