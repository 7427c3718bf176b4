#include "app/instance/second_launch_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/ipc/local_socket.h"
#include "vorma-core/log.h"
#include "vorma-core/owned_fd.h"
#include "vorma-core/thread.h"

namespace vorma::app::instance {

namespace {
constexpr std::string_view kTarget = "vorma_app::instance";
// A later launch sends its line at once; one that stalls must not keep the
// next one waiting for long.
constexpr std::chrono::milliseconds kPeerLimit{2'000};
constexpr std::chrono::milliseconds kAcceptPause{200};

std::string errno_text(int code) { return std::system_category().message(code); }
} // namespace

struct SecondLaunchListener::Impl {
  std::filesystem::path socket_path;
  OwnedFd listening;
  OwnedFd wake{::eventfd(0, EFD_CLOEXEC)};
  Handler handler;
  NamedThread thread;

  void accept_loop() {
    while (true) {
      pollfd waits[2] = {{listening.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::warn(kTarget, "[instance] no longer answering later launches: {}", errno_text(errno));
        return;
      }
      if (waits[1].revents != 0) return;
      if ((waits[0].revents & (POLLERR | POLLNVAL)) != 0) {
        log::warn(kTarget, "[instance] no longer answering later launches: the socket failed");
        return;
      }
      OwnedFd peer(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) {
        // A launch that gave up already, or descriptors running out: the
        // next launch is still answered, after a pause that keeps a lasting
        // failure from spinning.
        log::debug(kTarget, "[instance] accept failed: {}", errno_text(errno));
        pollfd stop{wake.get(), POLLIN, 0};
        if (::poll(&stop, 1, static_cast<int>(kAcceptPause.count())) > 0) return;
        continue;
      }
      answer(peer.get());
    }
  }

  void answer(int peer) {
    auto credentials = ipc::peer_credentials(peer);
    if (!credentials) {
      log::debug(kTarget, "[instance] later launch refused: {}", credentials.error().message);
      return;
    }
    if (credentials->uid != ::geteuid()) {
      log::debug(kTarget, "[instance] later launch of user {} refused", credentials->uid);
      return;
    }
    auto handled = [&]() -> Status {
      VORMA_TRY(limit_socket_waits(peer, kPeerLimit));
      VORMA_ASSIGN_OR_RETURN(std::string line, receive_line(peer));
      VORMA_ASSIGN_OR_RETURN(SecondLaunch launch, read_second_launch(line));
      log::info(kTarget, "[instance] a later launch (process {}) hands over", credentials->pid);
      return send_line(peer, write_hand_over_reply(handler(launch)));
    }();
    if (!handled)
      log::warn(kTarget, "[instance] later launch not answered: {}", handled.error().message);
  }
};

SecondLaunchListener::SecondLaunchListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<SecondLaunchListener>>
SecondLaunchListener::bind(const ipc::FileLock& lock, const std::filesystem::path& socket) {
  (void)lock; // the proof that this process owns the path
  VORMA_TRY(ipc::remove_stale_socket(socket));
  VORMA_ASSIGN_OR_RETURN(OwnedFd listening, ipc::listen_private_socket(socket));
  auto impl = std::make_unique<Impl>();
  if (!impl->wake) return fail("Cannot make a wake-up event: {}", errno_text(errno));
  impl->socket_path = socket;
  impl->listening = std::move(listening);
  return std::unique_ptr<SecondLaunchListener>(new SecondLaunchListener(std::move(impl)));
}

Status SecondLaunchListener::serve(Handler handler) {
  if (impl_->thread.joinable()) return fail("Already answering later launches");
  impl_->handler = std::move(handler);
  VORMA_ASSIGN_OR_RETURN(impl_->thread, NamedThread::spawn("second-launch", [impl = impl_.get()] {
                           impl->accept_loop();
                         }));
  return {};
}

SecondLaunchListener::~SecondLaunchListener() {
  if (impl_->thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(impl_->wake.get(), &one, sizeof one);
    impl_->thread.join();
  }
  ::unlink(impl_->socket_path.c_str());
}

} // namespace vorma::app::instance
