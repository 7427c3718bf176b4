// The address of the loopback shell's main page, kept from the line the shell
// logs when it starts serving ("[shell] loopback page: <address>"); the shell
// names the address nowhere else. A loopback window has no screen to come
// forward on, so a later launch is told where the running page is instead.
//
//   auto page = PageAnnouncement::watch();  // before the shell runs
//   ...
//   reply.page = page->address();
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vorma::app::instance {

class PageAnnouncement {
public:
  // Starts watching the log: the process's sink is wrapped by one that keeps
  // the address and hands every record on as before.
  static std::shared_ptr<PageAnnouncement> watch();

  // The last address announced; nothing before the shell has served.
  std::optional<std::string> address() const;

  struct State;
  explicit PageAnnouncement(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
  std::shared_ptr<State> state_;
};

} // namespace vorma::app::instance
