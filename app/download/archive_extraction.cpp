/*
 * Unpacks downloaded zips and puts each pack in its final folder. The worker takes jobs from a
 * channel one by one, unzips each into a staging folder and renames that to the real one, so a
 * pack appears under its final name only after all its entries are written. Each entry passes
 * checks on encryption, name and type before anything is written for it. Errors travel back as a
 * Status; the worker turns them into a failed mark and a list entry, then goes on to the next job.
 * Cleaning up a half-filled staging folder is left to the worker, not to the unzip step.
 */
#include "app/download/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include <fmt/core.h>

#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "download::batch";
constexpr std::size_t kReadBlock = 8 * 1024;
constexpr std::size_t kCopyBlock = 64 * 1024;

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

struct ArchiveDeleter {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// Sole owner of a descriptor, hence no copies, which would close it twice. A value of -1 means
// there is nothing to close.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string archive_error(struct archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "unknown archive error";
}

// Strict check that decodes each sequence. Its answer decides whether entry_name() keeps the bytes
// or reads them as code page 437, so a loose check would let malformed names through.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xe0) == 0xc0) {
      extra = 1;
      code = byte & 0x1f;
    } else if ((byte & 0xf0) == 0xe0) {
      extra = 2;
      code = byte & 0x0f;
    } else if ((byte & 0xf8) == 0xf0) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text, before the loop reads past it: a two-byte
    // lead as the last byte gives i + 1 == size.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Smallest code point each length may carry, indexed by the number of extra bytes. It refuses
    // overlong forms: C0 80 decodes to 0, below 0x80. The same test refuses surrogates and values
    // above 0x10FFFF.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// The upper half of code page 437, the zip format's names before UTF-8.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Prefers the reader's UTF-8 name and falls back to the raw one. Bytes that are not valid UTF-8
// are decoded as code page 437: 0x82 takes index 2 of the table, U+00E9. An entry without a name
// gives an empty string, which safe_relative_path() refuses.
std::string entry_name(struct archive_entry* entry) {
  const char* raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) raw = archive_entry_pathname(entry);
  if (raw == nullptr) return {};
  const std::string_view bytes(raw);
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string decoded;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    append_utf8(decoded, byte < 0x80 ? char32_t(byte) : kCp437High[byte - 0x80]);
  }
  return decoded;
}

// A backslash separates too, though Linux allows it in file names. Otherwise "a\..\b" would pass
// as one harmless-looking component.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Matches a letter and a colon at the start of a component, so both "C:" and "c:file" are refused,
// wherever they stand in the path.
bool is_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') ||
          (component[0] >= 'a' && component[0] <= 'z'));
}

// The entry's path below the destination, or the reason it may not have one.
Result<fs::path> safe_relative_path(const std::string& name) {
  if (name.empty()) return fail("zip entry has empty name");
  if (is_separator(name.front())) return fail("zip entry has absolute path: {}", name);
  fs::path relative;
  std::size_t start = 0;
  // The bound is inclusive, so a trailing separator yields one last empty component, which is
  // skipped. "a//./b\c" becomes a/b/c.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::string_view component(name.data() + start, end - start);
    // Refused outright, not resolved, so even "a/../b" fails though it would stay inside the
    // destination.
    if (component == "..") return fail("zip entry has unsafe path component: {}", name);
    if (is_drive_prefix(component)) return fail("zip entry has unsafe path component: {}", name);
    if (!component.empty() && component != ".") relative /= fs::path(std::string(component));
    start = end + 1;
  }
  // Reached by names made only of dots and separators, such as "./".
  if (relative.empty()) return fail("zip entry resolves to empty path: {}", name);
  return relative;
}

Status copy_entry(struct archive* reader, const fs::path& target, bool executable) {
  const mode_t mode = executable ? 0755 : 0644;
  // O_NOFOLLOW: a link planted at the target is never followed out of the folder.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.fd < 0) return fail("failed to create {}: {}", target.string(), errno_text(errno));
  // The mode given to open() is cut by the umask and does not apply to a file that already exists,
  // so it is set again here.
  if (::fchmod(out.fd, mode) != 0)
    return fail("failed to create {}: {}", target.string(), errno_text(errno));
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    // Zero means the end of this entry's data. Negative results, warnings included, fail the copy.
    const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) return fail("failed to write {}: {}", target.string(), archive_error(reader));
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t put =
          ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(got) - written);
      // An interrupted write is tried again, and a short one continues from written. Zero bytes
      // counts as a failure, since retrying it could loop forever.
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        return fail("failed to write {}: {}", target.string(),
                    put < 0 ? errno_text(errno) : std::string("write accepted no bytes"));
      written += static_cast<std::size_t>(put);
    }
  }
  // Closed by hand because a delayed write error may show up only here. Both paths then set fd to
  // -1, so the destructor does not close a number that may already belong to another file.
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return fail("failed to write {}: {}", target.string(), errno_text(errno));
  }
  out.fd = -1;
  return {};
}

Status extract_entry(struct archive* reader, struct archive_entry* entry, std::size_t index,
                     const fs::path& destination) {
  if (archive_entry_is_encrypted(entry))
    return fail("failed to read zip entry {}: the entry is encrypted", index);
  // The name is checked before the type, so a link with a bad path is reported for its path. Both
  // are settled before the disk is touched.
  const std::string name = entry_name(entry);
  VORMA_ASSIGN_OR_RETURN(auto relative, safe_relative_path(name));

  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFLNK) return fail("zip entry is a symbolic link: {}", name);
  if (archive_entry_hardlink(entry) != nullptr) return fail("zip entry is a hard link: {}", name);

  std::error_code error;
  // Either sign is enough: a trailing separator or the recorded type. back() needs a non-empty
  // name, which safe_relative_path() has ensured.
  const bool folder = is_separator(name.back()) || type == AE_IFDIR;
  if (folder) {
    const fs::path target = destination / relative;
    fs::create_directories(target, error);
    if (error) return fail("failed to create dir {}: {}", target.string(), error.message());
    return {};
  }
  // Type 0 means the archive recorded none; such an entry is unpacked as a file.
  if (type != AE_IFREG && type != 0) return fail("zip entry is not a file or folder: {}", name);

  bool executable = (archive_entry_perm(entry) & 0111) != 0;
  // Only the last component changes: "bin/llama-server.exe" is written as "bin/llama-server" and
  // made executable whatever the zip's permissions say.
  if (const auto program = linux_program_name(relative.filename().string())) {
    relative.replace_filename(fs::path(std::string(*program)));
    executable = true;
  }
  const fs::path target = destination / relative;
  const fs::path parent = target.parent_path();
  // A zip need not list its folders, or may list them after their files, so the parents are made
  // here. Folders that already exist are no error.
  fs::create_directories(parent, error);
  if (error) return fail("failed to create dir {}: {}", parent.string(), error.message());
  return copy_entry(reader, target, executable);
}

// Whether the file is a well-formed zip that lists no entries. The reader
// refuses such a file as unrecognised; it is a zip all the same.
bool is_empty_zip(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 22) return false;
  // The end record (22 bytes and a comment of up to 65535) closes the file.
  const auto size = static_cast<std::size_t>(info.st_size);
  // Reads only as far back as the end record can start: 65557 bytes at most, or the whole file
  // when it is smaller.
  const std::size_t tail = std::min<std::size_t>(size, 22 + 65535);
  std::vector<unsigned char> bytes(tail);
  // pread() leaves the descriptor's offset alone. A short read counts as not being an empty zip.
  if (::pread(fd, bytes.data(), tail, static_cast<off_t>(size - tail)) !=
      static_cast<ssize_t>(tail))
    return false;
  // Searches backwards from the last place a whole record fits. The test comes before the
  // decrement, so offset 0 is still tried and the unsigned counter stops there; with a tail of 22
  // bytes only offset 0 is checked.
  for (std::size_t at = tail - 22 + 1; at-- > 0;) {
    if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 5 && bytes[at + 3] == 6) {
      // Two little-endian 16-bit counts, entries on this disk and entries in all; both must be
      // zero.
      const unsigned on_disk = bytes[at + 8] | (bytes[at + 9] << 8);
      const unsigned total = bytes[at + 10] | (bytes[at + 11] << 8);
      return on_disk == 0 && total == 0;
    }
  }
  return false;
}

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Looks at the path itself, so a dangling link counts as present. A status that cannot be read
// counts as absent.
bool exists_no_follow(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found &&
         fs::symlink_status(path, ignored).type() != fs::file_type::none;
}

} // namespace

std::optional<std::string_view> linux_program_name(std::string_view file_name) {
  if (file_name == "llama-server.exe") return "llama-server";
  return std::nullopt;
}

// Stops at the first bad entry and leaves what it has already written, so the caller has to remove
// the destination after a failure. Entries with the same name overwrite each other, the last one
// winning.
Status unzip_into(const fs::path& archive, const fs::path& destination) {
  Fd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail("failed to open {}: {}", archive.string(), errno_text(errno));

  // Declared after file, so the reader is freed first, while its descriptor is still open. The
  // reader does not close a descriptor it was handed.
  std::unique_ptr<struct archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return fail("failed to open zip {}: out of memory", archive.string());
  // The seekable reader walks the central directory, so entries come in
  // directory order and sizes are known even for streamed-out zips.
  archive_read_support_format_zip_seekable(reader.get());
  auto unreadable = [&]() -> Status {
    if (is_empty_zip(file.fd)) return fail("zip {} contains no entries", archive.string());
    return fail("failed to open zip {}: {}", archive.string(), archive_error(reader.get()));
  };
  if (archive_read_open_fd(reader.get(), file.fd, kReadBlock) != ARCHIVE_OK) return unreadable();

  struct archive_entry* entry = nullptr;
  int got = archive_read_next_header(reader.get(), &entry);
  if (got == ARCHIVE_EOF) return fail("zip {} contains no entries", archive.string());
  // A warning still comes with a usable entry; only the worse results below it, such as
  // ARCHIVE_FATAL, stop the work.
  if (got < ARCHIVE_WARN) return unreadable();

  std::error_code error;
  // Made only after the first header was read, so an empty or unreadable zip leaves no folder
  // behind.
  fs::create_directories(destination, error);
  if (error) return fail("failed to create {}: {}", destination.string(), error.message());

  for (std::size_t index = 0;; ++index) {
    // The header of entry 0 was read above, so the loop fetches the next one only from index 1 on.
    if (index > 0) {
      got = archive_read_next_header(reader.get(), &entry);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN)
        return fail("failed to read zip entry {}: {}", index, archive_error(reader.get()));
    }
    if (auto done = extract_entry(reader.get(), entry, index, destination); !done) return done;
  }
  return {};
}

// Runs until recv() yields no more jobs and returns the failures. One failed pack does not stop
// those queued behind it.
std::vector<ExtractFailure> run_extract_worker(channel::Receiver<ExtractJob>& jobs,
                                               BatchStatus& status, const fs::path& models_root,
                                               const CancellationToken& token) {
  std::vector<ExtractFailure> failures;
  while (auto job = jobs.recv()) {
    const std::string_view kind = model_kind_name(job->kind);
    // Checked only between jobs: an extraction under way runs to its end. Later jobs just lose
    // their archive, with no status mark and no entry in failures.
    if (token.is_cancelled()) {
      log::info(kTarget, "Download: extract worker dropping queued {} job after cancel", kind);
      std::error_code ignored;
      fs::remove(job->archive, ignored);
      continue;
    }
    log::info(kTarget, "Download: {} extracting ({:.0f} MB)", kind,
              static_cast<double>(job->received) / 1048576.0);
    const auto started = std::chrono::steady_clock::now();
    status.mark_extracting(job->kind);
    const PackPaths paths = pack_paths(models_root, job->id);

    auto installed = [&]() -> Status {
      Status unzipped;
      // Exceptions become a failed Status here, so one bad archive cannot end the worker and
      // strand the jobs behind it.
      try {
        unzipped = unzip_into(job->archive, paths.staging);
      } catch (const std::exception& e) {
        return fail("extract task panicked: {}", e.what());
      } catch (...) {
        return fail("extract task panicked: unknown exception");
      }
      std::error_code ignored;
      // The archive goes whether or not it unpacked, so a retry needs a fresh download.
      fs::remove(job->archive, ignored);
      if (!unzipped) {
        remove_tree_quietly(paths.staging);
        return unzipped;
      }
      if (exists_no_follow(paths.folder)) {
        log::warn("download::fetcher",
                  "extract_into_place: target dir {} unexpectedly present — removing before "
                  "rename",
                  paths.folder.string());
        std::error_code error;
        // Rename cannot replace a folder that has contents, so the old one must go first. If that
        // fails, the pack is marked failed.
        fs::remove_all(paths.folder, error);
        if (error)
          return fail("failed to clear stale target {}: {}", paths.folder.string(),
                      error.message());
      }
      std::error_code error;
      // Staging and the final folder must be on the same filesystem, since a rename cannot cross
      // to another.
      fs::rename(paths.staging, paths.folder, error);
      if (error)
        return fail("failed to rename {} → {}: {}", paths.staging.string(), paths.folder.string(),
                    error.message());
      return {};
    }();

    if (installed) {
      status.mark_complete(job->kind, job->received);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      log::info(kTarget, "Download: {} complete (extracted in {:.1f}s)", kind, took.count());
    } else {
      status.mark_failed(job->kind);
      failures.push_back({job->kind, installed.error().message});
    }
  }
  return failures;
}

} // namespace vorma::app
