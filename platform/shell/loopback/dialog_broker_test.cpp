#include "platform/shell/loopback/dialog_broker.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::shell {
namespace {

using namespace std::chrono_literals;
using Paths = DialogBroker::Paths;

// A page that keeps what it was sent and lets a test wait for it.
class FakePage final : public PageConnection {
public:
  explicit FakePage(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void send(std::string text) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(Json::parse(text));
    changed_.notify_all();
  }
  // The `n`th message (from 0), waiting for it; null when it does not come.
  Json message(std::size_t n) {
    std::unique_lock lock(mutex_);
    // A safety net only: the message is normally there at once.
    changed_.wait_for(lock, 10s, [&] { return sent_.size() > n; });
    return sent_.size() > n ? sent_[n] : Json();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }

private:
  const std::string label_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> sent_;
};

ChooserDialog over(std::string label) {
  ChooserDialog dialog;
  dialog.kind = ChooserKind::OpenFiles;
  dialog.title = "Import audio or video files";
  dialog.parent_label = std::move(label);
  return dialog;
}

// Shows the dialog; its answer arrives through the future. Showing returns at
// once, with the dialog still waiting.
std::future<Paths> ask_async(DialogBroker& broker, ChooserDialog dialog) {
  auto answer = std::make_shared<std::promise<Paths>>();
  auto chosen = answer->get_future();
  broker.show(std::move(dialog), [answer](Paths paths) { answer->set_value(std::move(paths)); });
  return chosen;
}

// A dialog that must be answered within the call that shows it.
Paths ask_now(DialogBroker& broker, ChooserDialog dialog) {
  auto chosen = ask_async(broker, std::move(dialog));
  EXPECT_EQ(chosen.wait_for(0s), std::future_status::ready);
  return chosen.wait_for(0s) == std::future_status::ready ? chosen.get() : Paths{"(waiting)"};
}

// The id of the dialog `page` was asked to show as its `n`th message.
std::string shown_id(FakePage& page, std::size_t n = 0) {
  const Json frame = page.message(n);
  EXPECT_EQ(frame.value("t", ""), "dialog");
  const std::string id = frame.value("id", "");
  EXPECT_TRUE(is_uuid_v4(id)) << frame.dump();
  EXPECT_EQ(frame.value("url", ""), chooser_page_address(id));
  return id;
}

TEST(DialogBroker, TheAnswerSettlesTheDialogOnceAndEndsItOnItsPage) {
  DialogBroker broker;
  auto page = std::make_shared<FakePage>("main");
  broker.page_opened(page);
  auto chosen = ask_async(broker, over("main"));
  const std::string id = shown_id(*page);
  EXPECT_EQ(chosen.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(broker.waiting(id));
  EXPECT_EQ(broker.waiting(id)->title, "Import audio or video files");
  EXPECT_FALSE(broker.waiting(new_uuid_v4()));
  EXPECT_FALSE(broker.settle(new_uuid_v4(), {"/elsewhere"}));

  EXPECT_TRUE(broker.settle(id, {"/home/ana/a.wav", "/home/ana/b.wav"}));
  EXPECT_FALSE(broker.settle(id, {"/home/ana/other.wav"}));
  EXPECT_EQ(chosen.get(), (Paths{"/home/ana/a.wav", "/home/ana/b.wav"}));
  EXPECT_EQ(page->message(1), (Json{{"t", "dialog_end"}, {"id", id}}));
  // Spent: the id names nothing any more.
  EXPECT_FALSE(broker.waiting(id));
  EXPECT_FALSE(broker.settle(id, {}));
}

TEST(DialogBroker, TheDialogStandsOnTheNewestPageOfItsWindowElseOfMainElseAny) {
  struct Case {
    const char* name;
    std::vector<std::string> pages; // labels, in the order they opened
    std::string over;
    std::size_t host; // index into pages
  };
  const Case cases[] = {
      {"its window's page", {"main", "meeting-viewer", "settings"}, "meeting-viewer", 1},
      {"the newest of its window's pages", {"main", "main"}, "main", 1},
      {"main without a page of its window", {"agent", "main", "settings"}, "meeting-viewer", 1},
      {"any page without main", {"agent", "settings"}, "meeting-viewer", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBroker broker;
    std::vector<std::shared_ptr<FakePage>> pages;
    for (const auto& label : c.pages) {
      pages.push_back(std::make_shared<FakePage>(label));
      broker.page_opened(pages.back());
    }
    auto chosen = ask_async(broker, over(c.over));
    const std::string id = shown_id(*pages[c.host]);
    EXPECT_TRUE(broker.settle(id, {}));
    EXPECT_TRUE(chosen.get().empty());
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (i != c.host) EXPECT_EQ(pages[i]->count(), 0u) << "page " << i;
  }
}

TEST(DialogBroker, ClosingTheShowingPageCancelsOnlyItsDialogs) {
  DialogBroker broker;
  auto main = std::make_shared<FakePage>("main");
  auto viewer = std::make_shared<FakePage>("meeting-viewer");
  broker.page_opened(main);
  broker.page_opened(viewer);
  auto on_viewer = ask_async(broker, over("meeting-viewer"));
  auto on_main = ask_async(broker, over("main"));
  const std::string viewer_id = shown_id(*viewer);
  const std::string main_id = shown_id(*main);

  broker.page_closed(*viewer);
  EXPECT_TRUE(on_viewer.get().empty());
  EXPECT_FALSE(broker.waiting(viewer_id));
  ASSERT_TRUE(broker.waiting(main_id));
  // A closed page shows no later dialog: it goes to main.
  auto next = ask_async(broker, over("meeting-viewer"));
  const std::string next_id = shown_id(*main, 1);
  EXPECT_TRUE(broker.settle(next_id, {"/tmp/x"}));
  EXPECT_EQ(next.get(), Paths{"/tmp/x"});
  EXPECT_TRUE(broker.settle(main_id, {"/tmp/y"}));
  EXPECT_EQ(on_main.get(), Paths{"/tmp/y"});
}

TEST(DialogBroker, WithNoPageOpenADialogAnswersCancelledAtOnceAndSaysSo) {
  vorma::testing::LogCapture logs;
  DialogBroker broker;
  EXPECT_TRUE(ask_now(broker, over("main")).empty());
  auto page = std::make_shared<FakePage>("main");
  broker.page_opened(page);
  broker.page_closed(*page);
  EXPECT_TRUE(ask_now(broker, over("main")).empty());
  EXPECT_EQ(page->count(), 0u);
  int said = 0;
  for (const auto& line : logs.lines())
    said += line.message.find("no page is open to show \"Import audio or video files\"") !=
            std::string::npos;
  EXPECT_EQ(said, 2);
}

TEST(DialogBroker, ShutdownCancelsEveryWaitingDialogAndEveryLaterOne) {
  DialogBroker broker;
  auto page = std::make_shared<FakePage>("main");
  broker.page_opened(page);
  auto first = ask_async(broker, over("main"));
  auto second = ask_async(broker, over("main"));
  const std::string first_id = shown_id(*page, 0);
  const std::string second_id = shown_id(*page, 1);

  broker.shut_down();
  EXPECT_TRUE(first.get().empty());
  EXPECT_TRUE(second.get().empty());
  EXPECT_FALSE(broker.waiting(first_id));
  EXPECT_FALSE(broker.settle(second_id, {"/tmp/late"}));
  EXPECT_TRUE(ask_now(broker, over("main")).empty());
  broker.shut_down();
}

} // namespace
} // namespace vorma::shell
