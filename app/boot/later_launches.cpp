/*
 * Gives the listener a callback that answers each later launch: it reads the exit flag, then
 * passes reply_to_later_launch that flag, a way to raise the main window and the page's address if
 * there is one.
 */
#include "app/boot/later_launches.h"

#include "app/boot/window.h"
#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/instance/later_launch_reply.h"
#include "app/instance/page_announcement.h"
#include "app/instance/second_launch_listener.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app";
} // namespace

void answer_later_launches(AppHandle& app, instance::SecondLaunchListener& listener,
                           const std::shared_ptr<instance::PageAnnouncement>& page) {
  auto serving = listener.serve([&app, page](const instance::SecondLaunch& launch) {
    // An app without a managed lifecycle counts as not exiting.
    const auto lifecycle = process_lifecycle(app);
    const bool exiting = lifecycle && lifecycle->exit_in_progress.load();
    if (exiting)
      log::info(kTarget, "[instance] a later launch arrived while exiting; it will start anew");
    return instance::reply_to_later_launch(
        exiting,
        [&app, &launch] {
          // A refused post means the loop has ended: the process is ending anyway.
          (void)app.shell().post_ui_task([&app, launch] {
            // The task owns a copy of `launch`, as it may run after this callback has returned;
            // `app` is only referenced and must outlive the listener.
            on_second_instance(app.shell(), launch.arguments, launch.working_folder);
          });
        },
        page ? page->address() : std::nullopt);
  });
  if (!serving)
    log::warn(kTarget, "[instance] later launches cannot reach this one: {}",
              serving.error().message);
}

} // namespace vorma::app::boot
