#include "app/frame/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "vorma-core/fd_io.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

// Plenty for a 62^6 name space; only a folder flooded with our own names runs out.
constexpr int kNameAttempts = 100;

std::string random_name(std::string_view prefix, std::mt19937& generator) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i)
    name += kAlphabet[pick(generator)];
  return name;
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

} // namespace

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    PrivateFolder old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<PrivateFolder> create_private_folder(const fs::path& base, std::string_view prefix) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(base, ec);
  if (ec) return fail("Failed to resolve {}: {}", base.string(), ec.message());
  Fd base_fd(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base_fd.get() < 0)
    return fail("Failed to open {}: {}", absolute.string(), std::strerror(errno));

  std::mt19937 generator(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = random_name(prefix, generator);
    // mkdir is exclusive: an existing entry of that name, a link included, is never reused.
    if (::mkdirat(base_fd.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail("Failed to create a private folder in {}: {}", absolute.string(),
                  std::strerror(errno));
    }
    PrivateFolder folder(absolute / name);
    Fd folder_fd(
        ::openat(base_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The umask may have taken bits away; the folder is the owner's, exactly.
    if (folder_fd.get() < 0 || ::fchmod(folder_fd.get(), 0700) != 0)
      return fail("Failed to create a private folder in {}: {}", absolute.string(),
                  std::strerror(errno));
    return folder;
  }
  return fail("Failed to create a private folder in {}: too many temporary files exist",
              absolute.string());
}

Status write_private_file(const fs::path& file, std::string_view bytes) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  if (::fchmod(fd.get(), 0600) != 0)
    return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  if (!vorma::write_all(fd.get(), bytes))
    return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  if (::close(fd.release()) != 0)
    return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  return {};
}

} // namespace vorma::app
