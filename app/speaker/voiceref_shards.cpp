/*
 * Stores meeting audio as XOR-scrambled files and reads time windows back from them. To write,
 * archive_voiceref_audio picks a number from the folder listing and passes a plain byte source to
 * write_next_shard, which steps past taken names while write_voiceref_stream creates and fills one
 * file. To read, open_shard_set collects the shards' start offsets, and read_shard_set_window
 * turns meeting time into time within one shard before shard_file_reader decodes it. The meeting
 * id is both the start of the file name and the scrambling key, so a shard renamed to another id
 * would unscramble to noise.
 */
#include "app/speaker/voiceref_shards.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <compare>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/audio/mp3_window.h"
#include "app/frame/data_dir.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::speaker {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::voiceref_mixed";
constexpr std::string_view kShardSuffix = ".mixed.data";
constexpr std::size_t kCopyChunkBytes = 65536;
constexpr std::size_t kWriteBufferBytes = 8192;
// Names taken between the listing and the create are a race of two writers;
// a few steps past them is plenty.
constexpr std::uint32_t kMaxTakenNames = 64;

std::string system_reason(int code) {
  return std::error_code(code, std::system_category()).message();
}

// A file descriptor closed with its owner.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the close's own failure as an errno, else 0.
  int close() {
    // fd_ is cleared before the close, so a second call or the destructor finds -1 and cannot
    // close a number the system has since reused.
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

private:
  int fd_;
};

// Reads up to buffer.size() bytes; 0 at the end, -1 with errno on failure.
ssize_t read_some(int fd, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Only an interrupted read is retried. A short count goes back as it is, so callers must not
    // take it for the end of the file.
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Fills the whole buffer; the system's reason, or that the file ended first, otherwise.
Status read_exact(int fd, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Each pass asks for what is still missing. With 8 bytes wanted and 5 in the file, the reads
    // give 5 and then 0, and the error says "after 5 of 8 bytes".
    const ssize_t n = read_some(fd, buffer.subspan(done));
    if (n < 0) return fail("{}", system_reason(errno));
    if (n == 0) return fail("the file ends after {} of {} bytes", done, buffer.size());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// errno of the first failed write, else 0.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// Small writes gather in the buffer; writes of a buffer's size or more go straight through.
class BufferedWriter {
public:
  explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBufferBytes); }

  int write(std::span<const std::uint8_t> bytes) {
    // Pending bytes go out before a large write bypasses the buffer, which keeps the file in call
    // order. After the 8-byte header, a 65536-byte chunk first flushes those 8 bytes, while an
    // 11-byte chunk joins them in the buffer.
    if (buffer_.size() + bytes.size() > kWriteBufferBytes)
      if (const int err = flush(); err != 0) return err;
    if (bytes.size() >= kWriteBufferBytes) return write_all(fd_, bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return 0;
  }
  // The destructor writes nothing, so the caller must flush after the last write. The buffer is
  // emptied even on failure, so after an error the file has to be given up.
  int flush() {
    const int err = write_all(fd_, buffer_);
    buffer_.clear();
    return err;
  }

private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
};

// Shifting puts the lowest byte first whatever the machine's own byte order. An offset of 1.0 has
// the bits 0x3FF0000000000000 and is stored as six zero bytes, then F0, then 3F.
std::array<std::uint8_t, kShardHeaderBytes> encode_offset(double offset) {
  const auto bits = std::bit_cast<std::uint64_t>(offset);
  std::array<std::uint8_t, kShardHeaderBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

// The bytes of an open file from its current position to its end, unscrambled
// with `key` at their file positions.
VoicerefPayload file_payload(std::shared_ptr<Fd> fd, std::string key, std::uint64_t position) {
  // The descriptor is shared because std::function needs a copyable callable and Fd can only be
  // moved. Copies would advance one file but count `position` separately, so only one may be
  // drained.
  return [fd = std::move(fd), key = std::move(key),
          position](std::span<std::uint8_t> buffer) mutable -> Result<std::size_t> {
    const ssize_t n = read_some(fd->get(), buffer);
    if (n < 0) return fail("read: {}", system_reason(errno));
    scramble_voiceref_bytes(buffer.first(static_cast<std::size_t>(n)), key, position);
    // The count moves by the bytes really read, not the buffer's size, or the key would slip out
    // of step after a short read.
    position += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  };
}

} // namespace

bool is_voiceref_meeting_id(std::string_view meeting_id) { return is_uuid_v4(meeting_id); }

double voiceref_header_offset(std::span<const std::uint8_t, kShardHeaderBytes> header) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < header.size(); ++i)
    bits |= std::uint64_t{header[i]} << (8 * i);
  return std::bit_cast<double>(bits);
}

void scramble_voiceref_bytes(std::span<std::uint8_t> bytes, std::string_view key,
                             std::uint64_t file_position) {
  // An empty key means plain data; returning here also keeps the modulo below from dividing by
  // zero.
  if (key.empty()) return;
  // XOR undoes itself, so the same call scrambles and unscrambles. With a 36-byte id, file
  // position 40 starts at key byte 4, which lets a file be handled in pieces of any size.
  std::size_t k = static_cast<std::size_t>(file_position % key.size());
  for (std::uint8_t& byte : bytes) {
    byte ^= static_cast<std::uint8_t>(key[k]);
    if (++k == key.size()) k = 0;
  }
}

std::optional<ShardName> parse_shard_file_name(std::string_view file_name) {
  if (file_name.size() <= 10 || !file_name.ends_with(kShardSuffix)) return std::nullopt;
  const std::string_view stem = file_name.substr(0, file_name.size() - kShardSuffix.size());
  // The last dot splits off the number, so the meeting part may hold dots: "a.b.3" gives "a.b" and
  // 3.
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view digits = stem.substr(dot + 1);
  // from_chars accepts no plus sign, so one is stripped first. The digit check then refuses a
  // second sign, spaces and an empty number.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return ShardName{std::string(stem.substr(0, dot)), number};
}

std::vector<std::uint32_t> list_numbered_shards(const fs::path& voicerefs,
                                                std::string_view meeting_id) {
  std::vector<std::uint32_t> numbers;
  if (!is_voiceref_meeting_id(meeting_id)) return numbers;
  std::error_code ec;
  // A folder that cannot be opened gives the end iterator at once. An error partway stops the loop
  // and keeps the numbers found so far.
  for (auto it = fs::directory_iterator(voicerefs, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    if (auto shard = parse_shard_file_name(name); shard && shard->meeting_id == meeting_id)
      numbers.push_back(shard->number);
  }
  std::ranges::sort(numbers);
  // "7" and "+7" name one number.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::uint32_t next_shard_number(const fs::path& voicerefs, std::string_view meeting_id) {
  const auto numbers = list_numbered_shards(voicerefs, meeting_id);
  // Gaps are not refilled: 7 and 10 give 11. The answer is a snapshot, so the number may be taken
  // before the file is created; write_next_shard handles that.
  return numbers.empty() ? 0 : numbers.back() + 1;
}

fs::path shard_path(const fs::path& voicerefs, std::string_view meeting_id, std::uint32_t number) {
  return voicerefs / fmt::format("{}.{}{}", meeting_id, number, kShardSuffix);
}

fs::path legacy_voiceref_path(const fs::path& voicerefs, std::string_view meeting_id,
                              int source_flag) {
  return voicerefs / fmt::format("{}.{}.data", meeting_id, source_flag == 0 ? "mic" : "system");
}

Status ensure_voicerefs_dir(const fs::path& voicerefs) {
  VORMA_TRY(create_private_folder(voicerefs));
  struct stat info {};
  if (::stat(voicerefs.c_str(), &info) != 0) return fail("{}", system_reason(errno));
  if ((info.st_mode & 07777) != 0700 && ::chmod(voicerefs.c_str(), 0700) != 0)
    return fail("{}", system_reason(errno));
  return {};
}

Result<VoicerefWrite> write_voiceref_stream(const fs::path& path, std::string_view meeting_id,
                                            double offset, const VoicerefPayload& payload) {
  if (!is_voiceref_meeting_id(meeting_id)) return fail("unsafe meeting id {}", meeting_id);
  if (auto made = ensure_voicerefs_dir(path.parent_path()); !made)
    return fail("create dir {}: {}", path.parent_path().string(), made.error().message);
  // O_EXCL makes the existence test and the creation one step, so two writers cannot both get the
  // name and an existing shard is not overwritten.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return VoicerefWrite::kNameTaken;
    return fail("create {}: {}", path.string(), system_reason(errno));
  }

  auto written = [&]() -> Status {
    BufferedWriter out(fd.get());
    auto header = encode_offset(offset);
    scramble_voiceref_bytes(header, meeting_id, 0);
    if (const int err = out.write(header); err != 0)
      return fail("write header: {}", system_reason(err));
    std::vector<std::uint8_t> chunk(kCopyChunkBytes);
    for (std::uint64_t position = kShardHeaderBytes;;) {
      VORMA_ASSIGN_OR_RETURN(const std::size_t n, payload(chunk));
      if (n == 0) break;
      const std::span<std::uint8_t> bytes(chunk.data(), n);
      scramble_voiceref_bytes(bytes, meeting_id, position);
      if (const int err = out.write(bytes); err != 0) return fail("write: {}", system_reason(err));
      position += n;
    }
    if (const int err = out.flush(); err != 0) return fail("flush: {}", system_reason(err));
    // The close is checked too, because a file system may report a delayed write failure only
    // there.
    if (const int err = fd.close(); err != 0) return fail("flush: {}", system_reason(err));
    return {};
  }();
  // Every failure after the creation ends up here. Closing again does nothing if the close itself
  // failed, and the removal's error is dropped so that the first cause is returned.
  if (!written) {
    fd.close();
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::unexpected(std::move(written).error());
  }
  return VoicerefWrite::kWritten;
}

Status write_voiceref_file(const fs::path& path, std::string_view meeting_id, double offset,
                           std::span<const std::uint8_t> payload) {
  auto rest = payload;
  VORMA_ASSIGN_OR_RETURN(
      const VoicerefWrite outcome,
      write_voiceref_stream(path, meeting_id, offset,
                            [&rest](std::span<std::uint8_t> buffer) -> Result<std::size_t> {
                              const std::size_t n = std::min(buffer.size(), rest.size());
                              std::copy_n(rest.begin(), n, buffer.begin());
                              rest = rest.subspan(n);
                              return n;
                            }));
  if (outcome == VoicerefWrite::kNameTaken)
    return fail("create {}: {}", path.string(), system_reason(EEXIST));
  return {};
}

ShardWrite write_next_shard(const fs::path& voicerefs, std::string_view meeting_id,
                            std::uint32_t first_number, double offset,
                            const VoicerefPayload& payload) {
  ShardWrite result{shard_path(voicerefs, meeting_id, first_number), {}};
  for (std::uint32_t tried = 0;; ++tried) {
    // The same payload can be offered again because a taken name is reported before the payload is
    // first called, so no bytes are used up.
    auto outcome = write_voiceref_stream(result.path, meeting_id, offset, payload);
    if (!outcome) {
      result.status = std::unexpected(std::move(outcome).error());
      return result;
    }
    if (*outcome == VoicerefWrite::kWritten) return result;
    // At most 64 names are tried: from 2, the last is 65. The second test stops at the largest
    // u32, before the next number would wrap to 0.
    if (tried + 1 == kMaxTakenNames || first_number + tried == UINT32_MAX) {
      result.status = fail("create {}: {}", result.path.string(), system_reason(EEXIST));
      return result;
    }
    result.path = shard_path(voicerefs, meeting_id, first_number + tried + 1);
  }
}

bool archive_voiceref_audio(const fs::path& source, const fs::path& voicerefs,
                            std::string_view meeting_id, double offset) {
  if (!is_voiceref_meeting_id(meeting_id)) {
    log::warn(kTarget, "voiceref: not archiving {} for unsafe meeting id {}", source.string(),
              meeting_id);
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  // Returns up to this point leave the source in place; from the folder step on, each way out
  // tries to remove it.
  if (ec || size == 0) return false;
  const auto drop_source = [&] {
    std::error_code ignored;
    fs::remove(source, ignored);
  };
  if (auto made = ensure_voicerefs_dir(voicerefs); !made) {
    log::error(kTarget, "voiceref: cannot create dir {}: {}", voicerefs.string(),
               made.error().message);
    drop_source();
    return false;
  }

  const std::uint32_t number = next_shard_number(voicerefs, meeting_id);
  ShardWrite write{shard_path(voicerefs, meeting_id, number), {}};
  // If the open fails, the path is still that of the first candidate, so the log can name a shard.
  // The empty key makes file_payload pass the source bytes through unchanged, since the writer
  // does the scrambling.
  if (auto in = std::make_shared<Fd>(::open(source.c_str(), O_RDONLY | O_CLOEXEC)); !*in)
    write.status = fail("open {}: {}", source.string(), system_reason(errno));
  else
    write = write_next_shard(voicerefs, meeting_id, number, offset, file_payload(in, {}, 0));
  // This runs after success and failure alike, so a caller cannot count on repeating the call
  // after a failed copy.
  drop_source();
  if (!write.status) {
    log::error(kTarget, "voiceref: archive {} failed: {}", write.path.string(),
               write.status.error().message);
    return false;
  }
  log::debug(kTarget, "voiceref: archived {} ({} bytes, offset={:.1f}s)", write.path.string(), size,
             offset);
  return true;
}

std::optional<Clip> shard_file_reader(const fs::path& path, std::optional<std::string_view> key,
                                      std::size_t header, double start, double end) {
  audio::Mp3Stream stream{.header = header, .bytes_per_second = kShardBytesPerSecond};
  if (key) {
    if (!is_voiceref_meeting_id(*key)) return std::nullopt;
    stream.unmask = [id = std::string(*key)](std::span<std::uint8_t> bytes, std::uint64_t at) {
      scramble_voiceref_bytes(bytes, id, at);
    };
  }
  auto window = audio::read_mp3_window(path, stream, start, end);
  if (!window) {
    log::warn(kTarget, "voiceref: window decode of {} failed: {}", path.string(),
              window.error().message);
    return std::nullopt;
  }
  if (!*window) return std::nullopt;
  return clip_from_samples(**window);
}

ClipExtractor session_audio_window(fs::path data_file, double offset) {
  return [data_file = std::move(data_file), offset](std::string_view, double start,
                                                    double end) -> std::optional<Clip> {
    // The negated comparisons also refuse NaN. With an offset of 5.0, the window 6.2 to 6.8 is
    // read as 1.2 to 1.8, and one that starts at 4.9 is refused, not shortened.
    if (!(start >= offset)) return std::nullopt;
    const double s = start - offset;
    const double e = end - offset;
    if (!(s < e)) return std::nullopt;
    return shard_file_reader(data_file, std::nullopt, 0, s, e);
  };
}

Result<VoicerefFileReader> open_voiceref_file(const fs::path& path, std::string_view meeting_id) {
  auto fd = std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!*fd) return fail("open {}: {}", path.string(), system_reason(errno));
  std::array<std::uint8_t, kShardHeaderBytes> header{};
  // Reading the header leaves the descriptor at byte 8, which is why file_payload starts its key
  // position there.
  if (auto read = read_exact(fd->get(), header); !read)
    return fail("read header: {}", read.error().message);
  scramble_voiceref_bytes(header, meeting_id, 0);
  return VoicerefFileReader{
      voiceref_header_offset(header),
      file_payload(std::move(fd), std::string(meeting_id), kShardHeaderBytes)};
}

std::vector<ShardEntry> open_shard_set(const fs::path& voicerefs, std::string_view meeting_id) {
  std::vector<ShardEntry> shards;
  for (std::uint32_t number : list_numbered_shards(voicerefs, meeting_id)) {
    fs::path path = shard_path(voicerefs, meeting_id, number);
    // The file is opened just for its offset and closed at the end of the pass, so the set holds
    // paths and no open files.
    if (auto shard = open_voiceref_file(path, meeting_id))
      shards.push_back({shard->offset, std::move(path)});
  }
  std::ranges::stable_sort(shards, [](const ShardEntry& a, const ShardEntry& b) {
    // strong_order ranks NaN too, where a plain less-than would break the sort's ordering rule.
    // Being stable, the sort keeps shards with equal offsets in number order.
    return std::strong_order(a.offset, b.offset) < 0;
  });
  return shards;
}

std::optional<Clip> read_shard_set_window(std::span<const ShardEntry> shards,
                                          std::string_view meeting_id, std::string_view,
                                          double start, double end) {
  if (!is_voiceref_meeting_id(meeting_id)) return std::nullopt;
  // Searching from the back needs the ascending order that open_shard_set gives. With offsets 2.0
  // and 10.0, the window 11.0 to 12.0 becomes 1.0 to 2.0 in the second shard, while 5.0 to 11.0
  // takes the first and is not continued in the second.
  const auto found = std::find_if(shards.rbegin(), shards.rend(),
                                  [start](const ShardEntry& s) { return s.offset <= start; });
  if (found == shards.rend()) return std::nullopt;
  const double s = start - found->offset;
  const double e = end - found->offset;
  if (!(s < e)) return std::nullopt;
  return shard_file_reader(found->path, meeting_id, kShardHeaderBytes, s, e);
}

} // namespace vorma::app::speaker
