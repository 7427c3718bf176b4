/*
 * Takes the header off the front of a byte stream, then copies what is left of the same stream
 * into a file. Nothing touches the disk until the kind and header pass, and the header's metadata
 * is returned only after the data is written, synced and closed without error. `OpenFile` closes
 * the descriptor on the early returns, but it does not delete a partly written file.
 */
#include "app/sync/incoming/recording_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;

constexpr std::size_t kReadSize = 8192;
constexpr std::size_t kWriteBuffer = 262'144;

vs::SyncCoreError io_error(std::string text) {
  return vs::SyncCoreError{vs::SyncErrorKind::Io, std::move(text)};
}

vs::SyncCoreError errno_error() { return io_error(std::strerror(errno)); }

// A file descriptor closed when it goes.
class OpenFile {
public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Closes now, reporting the result.
  bool close() {
    // The field is cleared before the call, so the destructor won't close the same number again,
    // even when this close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

vs::SyncStatus write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // One `write` may take less than it was offered: of 1000 bytes it may take 600, and the loop
  // goes on with the remaining 400.
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error());
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

} // namespace

vs::SyncResult<vs::RecordingMeta> read_recording(vs::ByteReader& content, std::uint8_t kind,
                                                 std::uint64_t now_ms,
                                                 const std::filesystem::path& part_file) {
  if (kind != vs::kKindStagedRecording) return vs::sync_fail(vs::SyncErrorKind::KindNotAllowed);
  auto meta = vs::read_recording_header(content, now_ms);
  if (!meta) return meta;

  std::error_code failed;
  std::filesystem::create_directories(part_file.parent_path(), failed);
  if (failed) return std::unexpected(io_error(failed.message()));
  OpenFile file(::open(part_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.fd() < 0) return std::unexpected(errno_error());

  std::vector<std::uint8_t> buffer(kWriteBuffer);
  std::size_t filled = 0;
  for (;;) {
    // Each read is offered a full 8192 bytes, so the buffer is emptied once less than that is
    // free. With 254,000 bytes filled, 8,144 remain, and another read could run past the end.
    if (kWriteBuffer - filled < kReadSize) {
      VORMA_TRY(write_all(file.fd(), buffer.data(), filled));
      filled = 0;
    }
    auto got = content.read(std::span(buffer.data() + filled, kReadSize));
    if (!got) {
      // `filled` hasn't moved, so the retry reads into the same place.
      if (got.error().kind == vs::ReadFailureKind::Interrupted) continue;
      return std::unexpected(io_error(got.error().text));
    }
    if (*got == 0) break;
    filled += *got;
  }
  VORMA_TRY(write_all(file.fd(), buffer.data(), filled));
  if (::fsync(file.fd()) != 0) return std::unexpected(errno_error());
  if (!file.close()) return std::unexpected(errno_error());
  return meta;
}

} // namespace vorma::app::sync
