/*
 * Finds when a recording began by walking an MPEG-4 file's boxes down to the movie header, or else
 * by counting back from the modification time. The path is opened once, and both the file's status
 * and its bytes come from that descriptor, so they describe the same file even if the path is
 * replaced meanwhile. The walk works in absolute offsets with an end bound, and a child is looked
 * for only inside its parent's range. A failure in the walk yields nothing and leaves the
 * modification time to be tried.
 */
#include "app/engine/import/recorded_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import";
constexpr std::size_t kReadBuffer = 8192;
// Seconds from 1904-01-01, where MPEG-4 times count from, to the Unix epoch.
constexpr std::uint64_t kMpeg4EpochOffset = 2082844800;

// Most significant byte first: 00 00 02 00 gives 512. Eight bytes fill the result; with more, the
// first would be shifted out.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes)
    value = (value << 8) | b;
  return value;
}

// A file read at offsets through one buffer.
class BoxFile {
public:
  // Takes over the stream, which the destructor closes together with its descriptor. The buffer
  // must be set before the first read.
  explicit BoxFile(std::FILE* file) : file_(file) {
    std::setvbuf(file_, nullptr, _IOFBF, kReadBuffer);
  }
  BoxFile(const BoxFile&) = delete;
  BoxFile& operator=(const BoxFile&) = delete;
  ~BoxFile() { std::fclose(file_); }

  // Exactly `out.size()` bytes at `offset`, or false.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    // Checked before the cast, as an offset too large for the signed off_t would not keep its
    // value.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out.data(), 1, out.size(), file_) == out.size();
  }

private:
  std::FILE* file_;
};

struct BoxHeader {
  std::uint64_t size = 0; // header included
  std::uint64_t header_length = 0;
  std::array<char, 4> type{};
  bool is(std::string_view name) const { return std::string_view(type.data(), 4) == name; }
};

// The box header at `offset` of a range that ends at `end`; none when it
// cannot be read or the box does not fit the range.
std::optional<BoxHeader> read_box_header(BoxFile& file, std::uint64_t offset, std::uint64_t end) {
  // The comparison comes first because the unsigned subtraction would wrap if offset were past
  // end.
  if (offset >= end || end - offset < 8) return std::nullopt;
  std::array<std::uint8_t, 8> head{};
  if (!file.read_at(offset, head)) return std::nullopt;
  BoxHeader box;
  std::copy(head.begin() + 4, head.end(), box.type.begin());
  box.size = big_endian(std::span(head).first(4));
  box.header_length = 8;
  // A size field of 1 says that the real size follows the type in 8 bytes, making the header 16
  // long; 0 says that the box runs to the end of the range.
  if (box.size == 1) {
    std::array<std::uint8_t, 8> large{};
    if (end - offset < 16 || !file.read_at(offset + 8, large)) return std::nullopt;
    box.size = big_endian(large);
    box.header_length = 16;
  } else if (box.size == 0) {
    box.size = end - offset;
  }
  // Guarantees that a step by size moves forward by at least 8 bytes and never passes end, which
  // find_box relies on to finish. Comparing with end - offset avoids a sum that could overflow.
  if (box.size < box.header_length || box.size > end - offset) return std::nullopt;
  return box;
}

// The first box named `name` among the boxes from `offset` to `end`: its
// content's offset and end.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
find_box(BoxFile& file, std::uint64_t offset, std::uint64_t end, std::string_view name) {
  while (offset < end) {
    const auto box = read_box_header(file, offset, end);
    if (!box) return std::nullopt;
    if (box->is(name)) return std::pair{offset + box->header_length, offset + box->size};
    // Contents are skipped, not searched: after a 28-byte ftyp and a 3008-byte mdat the next
    // header is read at 3036.
    offset += box->size;
  }
  return std::nullopt;
}

// The movie header's creation time as Unix seconds, when the file is an
// MPEG-4 file that has one after 1970.
std::optional<double> container_time(BoxFile& file, std::uint64_t file_size) {
  const auto first = read_box_header(file, 0, file_size);
  if (!first || !first->is("ftyp")) return std::nullopt;
  const auto moov = find_box(file, 0, file_size, "moov");
  if (!moov) return std::nullopt;
  const auto mvhd = find_box(file, moov->first, moov->second, "mvhd");
  if (!mvhd) return std::nullopt;
  std::array<std::uint8_t, 12> fields{};
  // The content opens with a version byte and three flag bytes, then the creation time: 4 bytes,
  // or 8 in version 1. Hence the least lengths of 8 and 12.
  const std::uint64_t available = mvhd->second - mvhd->first;
  if (available < 8 || !file.read_at(mvhd->first, std::span(fields).first(4))) return std::nullopt;
  const bool wide = fields[0] == 1;
  if (wide && available < 12) return std::nullopt;
  const auto time = std::span(fields).subspan(4, wide ? 8 : 4);
  if (!file.read_at(mvhd->first + 4, time)) return std::nullopt;
  const std::uint64_t created = big_endian(time);
  // Also turns away a time left at zero, and keeps the subtraction from wrapping. A stored
  // 3732844800 gives 1650000000.
  if (created <= kMpeg4EpochOffset) return std::nullopt;
  return static_cast<double>(created - kMpeg4EpochOffset);
}

std::optional<double> modification_time(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

std::optional<double> file_recorded_at(const std::filesystem::path& path, double duration_s,
                                       double now, std::string_view& source) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The outcome is only noted here, so that the descriptor first gets an owner that closes it on
  // the later returns.
  const bool stated = ::fstat(fd, &info) == 0;
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    ::close(fd);
    return std::nullopt;
  }
  BoxFile file(stream);
  if (!stated) return std::nullopt;
  if (S_ISREG(info.st_mode)) {
    const auto contained = container_time(file, static_cast<std::uint64_t>(info.st_size));
    // A start is believed only if the whole recording fits before now.
    if (contained && now >= *contained + duration_s) {
      source = "container";
      return contained;
    }
  }
  if (const auto modified = modification_time(info)) {
    // The last write is taken as the recording's end: 1700000000.5 less 100 seconds gives
    // 1699999900.5.
    const double start = *modified - duration_s;
    if (now >= *modified && start > 0) {
      source = "modified";
      return start;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<double> recorded_at(const ImportRequest& request, double duration_s, double now) {
  if (request.companion) return std::nullopt;
  // Changed only where a start is returned, so "none" is logged for every other outcome.
  std::string_view source = "none";
  const std::optional<double> start = file_recorded_at(request.path, duration_s, now, source);
  log::info(kTarget, "import: recorded_at source={}", source);
  return start;
}

} // namespace vorma::app::engine
