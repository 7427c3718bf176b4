// The owner thread runs every Xlib call of its connection; other threads hand
// it work through a queue and a wake-up descriptor and wait for the answer.
#include "platform/input/internal/clipboard_owner.h"
#include "platform/input/internal/reader_rule.h"
#include "platform/process/exe_path.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/open_display.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <list>

// Last: Xlib's macros (Status, Bool, None) clash with our names.
#include "platform/input/internal/x11_props.h"

namespace vorma::input::internal {

namespace {

constexpr std::string_view kTarget = "vorma_platform::input";
// How long a caller waits for the owner thread to carry out its request.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// An incremental transfer whose reader stops taking chunks is dropped.
constexpr auto kTransferIdle = std::chrono::seconds(10);

// Plain text is offered under each of these names, whether its bytes are ready or still promised.
const std::array<std::string_view, 4> kTextTargets = {kUtf8TextTarget, kPlainTextTarget, "TEXT",
                                                      "STRING"};

bool is_text_target(std::string_view target) {
  return std::ranges::find(kTextTargets, target) != kTextTargets.end();
}

// The text as each text target carries it, with the answer's type.
OfferedTarget text_as(std::string_view target, const std::string& text) {
  // STRING means Latin-1 by the X conventions, so the text is converted. TEXT leaves the encoding
  // to the owner, which is why its answer names the UTF-8 target as the type.
  if (target == "STRING") return {"STRING", "STRING", utf8_to_latin1(text)};
  if (target == "TEXT") return {"TEXT", std::string(kUtf8TextTarget), text};
  return {std::string(target), std::string(target), text};
}

// One incremental transfer: the reader deletes the property to ask for the next chunk.
struct Transfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  // The transfer's own copy: it can run to its end after the offer it came from has been replaced.
  std::string bytes;
  std::size_t sent = 0;
  bool finished = false; // the closing empty chunk went out
  std::chrono::steady_clock::time_point last_step;
};

// Callers touch the queue, the atomics and the wake-up descriptor. The display and the offer state
// belong to the constructor until the thread starts, to the owner thread while it runs, and to the
// destructor once it has joined that thread.
class X11ClipboardOwner final : public ClipboardOwner {
public:
  X11ClipboardOwner(Display* display, int wake_fd)
      : display_(display), root_(DefaultRootWindow(display)), wake_fd_(wake_fd),
        atoms_(Atoms::intern(display)) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    // Never mapped: the window exists to own the selection and to receive the property notices
    // that server_time() waits for. X demands border width 0 and depth 0 for an InputOnly window.
    window_ = XCreateWindow(display, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    // Chunks of an incremental transfer fit one plain request.
    chunk_bytes_ = std::max<long>(XMaxRequestSize(display) * 4 - 1024, 4096);
    int error_base = 0;
    if (XFixesQueryExtension(display, &fixes_event_base_, &error_base)) {
      XFixesSelectSelectionInput(display, root_, atoms_.clipboard,
                                 XFixesSetSelectionOwnerNotifyMask);
    } else {
      fixes_event_base_ = -1;
      log::warn(kTarget, "The X server has no XFIXES extension; clipboard changes are not counted");
    }
    XSync(display, False);
  }

  ~X11ClipboardOwner() override {
    // The flag is set before the wake-up so that the loop finds it when poll returns. The display
    // and the descriptor are released after the join, since the thread uses both.
    stopping_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    // A lost connection is left alone: Xlib would end the process on it.
    if (!lost_.load()) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
    ::close(wake_fd_);
  }

  // Kept apart from the constructor so that a failed spawn can be returned as a Status. The thread
  // holds a bare `this`, which the join in the destructor keeps valid.
  Status run_thread() {
    auto thread = NamedThread::spawn("vorma-clipboard-owner", [this] { run(); });
    if (!thread)
      return fail("could not start the clipboard owner thread: {}", thread.error().message);
    thread_ = std::move(*thread);
    return {};
  }

  // Counts changes of the clipboard's owner, our own claims included. It is atomic, so reading it
  // needs no trip to the owner thread.
  std::uint32_t sequence_number() const override { return sequence_.load(); }

  Result<std::uint64_t> take(Offer offer) override {
    // std::function needs a copyable callable, so Offer has to stay copyable although it is moved
    // along here.
    return on_owner_thread<Result<std::uint64_t>>(
        [this, offer = std::move(offer)]() mutable { return take_now(std::move(offer)); });
  }

  // Turns the promised text into ready bytes, after which readers get it without the check in
  // serve_promise() and without a delivery time being noted.
  void settle(std::uint64_t id) override {
    (void)on_owner_thread<Result<bool>>([this, id]() -> Result<bool> {
      // The id keeps a late settle from touching a newer offer. A lost clipboard or an offer
      // without a promise is left as it is.
      if (!owned_ || current_id_ != id || !offer_.promise) return false;
      std::vector<OfferedTarget> targets = std::move(offer_.targets);
      for (std::string_view target : kTextTargets)
        targets.push_back(text_as(target, offer_.promise->text));
      offer_ = Offer{std::move(targets), nullptr};
      return true;
    });
  }

private:
  // Runs `work` on the owner thread and waits for its result.
  template <class R> R on_owner_thread(std::function<R()> work) {
    // packaged_task can only be moved and std::function wants a copy, hence the shared pointer.
    // Never call this from the owner thread: it would wait for itself until the time runs out.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    std::future<R> answer = task->get_future();
    {
      std::lock_guard lock(queue_mutex_);
      if (lost_.load() || stopping_.load())
        return fail("clipboard busy: the clipboard owner has stopped");
      queue_.push_back([task] { (*task)(); });
    }
    wake();
    // Running out of time does not cancel the work: it stays queued and may still be carried out
    // later.
    if (answer.wait_for(kAnswerWait) != std::future_status::ready)
      return fail("clipboard busy: the clipboard owner did not answer");
    try {
      return answer.get();
    } catch (const std::future_error&) {
      // The thread stopped with the work still queued.
      return fail("clipboard busy: the clipboard owner has stopped");
    }
  }

  void wake() {
    const std::uint64_t one = 1;
    // Each write adds 1 to the eventfd's counter, so several wake-ups can merge into one. That is
    // enough, because a pass of the loop takes the whole queue.
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  }

  // A server time for the claim: the time of an empty change of our own
  // window's property.
  Time server_time() {
    // Appending nothing leaves the property's contents alone but still raises a PropertyNotify,
    // and that event carries the server's time.
    XChangeProperty(display_, window_, atoms_.text_property, XA_STRING, 8, PropModeAppend, nullptr,
                    0);
    XEvent event;
    struct Match {
      Window window;
      Atom atom;
    } match{window_, atoms_.text_property};
    // Takes the matching event alone and leaves the others queued for handle_pending_events().
    // Xlib wants a plain function pointer, so the lambda captures nothing and gets its values
    // through `arg`.
    XIfEvent(
        display_, &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          const auto* m = reinterpret_cast<const Match*>(arg);
          return e->type == PropertyNotify && e->xproperty.window == m->window &&
                 e->xproperty.atom == m->atom;
        },
        reinterpret_cast<XPointer>(&match));
    return event.xproperty.time;
  }

  Result<std::uint64_t> take_now(Offer offer) {
    const Time time = server_time();
    XSetSelectionOwner(display_, atoms_.clipboard, window_, time);
    // XSetSelectionOwner reports no refusal, for example of a time older than the last change, so
    // the owner is read back. The fields below change only once the claim is confirmed.
    if (XGetSelectionOwner(display_, atoms_.clipboard) != window_)
      return fail("clipboard busy: another program kept the clipboard");
    owned_ = true;
    taken_at_ = time;
    offer_ = std::move(offer);
    // Ids start at 1 and are not used twice, so the initial 0 matches no offer.
    current_id_ = ++last_id_;
    // Our own change of owner comes back as a notice: counted before the
    // caller reads the count.
    XSync(display_, False);
    handle_pending_events();
    return current_id_;
  }

  void run() {
    const int x_fd = ConnectionNumber(display_);
    while (!stopping_.load()) {
      // The queue is emptied before poll. Work added after that has also written to the
      // descriptor, so poll returns at once and the next pass picks it up.
      handle_pending_events();
      run_queued_work();
      drop_idle_transfers();
      std::array<pollfd, 2> fds{pollfd{x_fd, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
      // With no transfer open the thread sleeps until a descriptor is ready. With one open it
      // wakes at least each second, so an idle reader is dropped roughly 10 to 11 seconds after
      // its last step.
      const int timeout_ms = transfers_.empty() ? -1 : 1000;
      if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        if (errno == EINTR) continue;
        log::error(kTarget, "The clipboard owner stopped: poll failed ({})", errno);
        stop_serving();
        return;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        // Reading sets the counter back to 0; without it poll would keep returning at once.
        [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        log::warn(kTarget, "The connection to the X server was lost; the clipboard owner stops");
        stop_serving();
        return;
      }
    }
  }

  // The last step before run() returns. From here on on_owner_thread() refuses new work, and the
  // destructor leaves the display alone.
  void stop_serving() {
    std::lock_guard lock(queue_mutex_);
    lost_.store(true);
    queue_.clear(); // their callers see a broken promise and fail
  }

  void run_queued_work() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(queue_mutex_);
      // Swapped out under the lock and run without it, so callers can queue more while an item is
      // being carried out.
      work.swap(queue_);
    }
    for (auto& item : work)
      item();
  }

  void handle_pending_events() {
    // XPending flushes the output buffer when no event is queued, so replies written in this loop
    // are sent before it ends.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // The extension's event numbers are assigned by the server at run time, so this test cannot
      // be a case label below.
      if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == atoms_.clipboard) sequence_.fetch_add(1);
        continue;
      }
      switch (event.type) {
      case SelectionRequest: answer_request(event.xselectionrequest); break;
      case SelectionClear:
        // A notice of an earlier claim can arrive after we claimed again.
        if (event.xselectionclear.selection == atoms_.clipboard &&
            XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
          // Clearing the offer lets go of the promise. Transfers already under way are kept and
          // finish from their own bytes.
          owned_ = false;
          offer_ = Offer{};
        }
        break;
      case PropertyNotify:
        // Our own writes to a reader's property raise notices too, as new values. Answering those
        // would overwrite a chunk that the reader has not taken yet.
        if (event.xproperty.state == PropertyDelete) next_chunk(event.xproperty);
        break;
      default: break;
      }
    }
  }

  // Each request gets a SelectionNotify, and one whose property is None tells the reader it was
  // refused. The data has to be in the property before the notice goes out, so answer() runs
  // first.
  void answer_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients from before the conventions name no property: the target is used.
    const Atom property = request.property == None ? request.target : request.property;
    x11::ScopedErrorTrap trap(display_);
    // With a claim made at 5000, a request stamped 4990 is refused, since it refers to an earlier
    // owner. One stamped 5000 or CurrentTime is served.
    const bool current = owned_ && request.selection == atoms_.clipboard &&
                         request.owner == window_ &&
                         (request.time == CurrentTime || request.time >= taken_at_);
    if (current && answer(request.requestor, request.target, property)) reply.property = property;
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    // A reader that went away meanwhile only fails its own requests.
    (void)trap.error_code();
  }

  // Writes the answer to `target` into the reader's property; false to refuse.
  bool answer(Window requestor, Atom target, Atom property) {
    if (target == atoms_.targets) {
      // Xlib takes format 32 data as an array of long, even where long has 64 bits. Listing a
      // promise's text targets reads no text and does not count as a delivery.
      std::vector<unsigned long> list{atoms_.targets, atoms_.timestamp};
      for (const OfferedTarget& offered : offer_.targets)
        list.push_back(intern(offered.target));
      if (offer_.promise)
        for (std::string_view text_target : kTextTargets)
          list.push_back(intern(text_target));
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      return true;
    }
    if (target == atoms_.timestamp) {
      const unsigned long time = taken_at_;
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    // Offers name their targets by text, so the atom is turned back into its name for the
    // comparison.
    const std::string name = atom_name(target);
    if (name.empty()) return false;
    // Ready bytes come first; the promise is asked only for a text target that is not among them.
    for (const OfferedTarget& offered : offer_.targets)
      if (offered.target == name) {
        send_bytes(requestor, property, intern(offered.type), offered.bytes);
        return true;
      }
    if (offer_.promise && is_text_target(name)) return serve_promise(requestor, property, name);
    return false;
  }

  // Needs an offer with a promise. Who is asking is worked out first, decide_reader() then rules
  // on it, and a declined reader gets the same refusal as for an unknown target.
  bool serve_promise(Window requestor, Atom property, const std::string& target) {
    PromiseState& promise = *offer_.promise;
    ReaderRequest reader{.target_pid = promise.target_pid,
                         .reader_pid = window_client_pid(display_, atoms_, requestor),
                         .reader_name = std::nullopt,
                         .armed = promise.armed.load()};
    if (reader.reader_pid)
      if (auto exe = process::process_exe_path(static_cast<pid_t>(*reader.reader_pid)))
        reader.reader_name = reader_name_of_exe(*exe);
    const std::string who = reader.reader_pid ? fmt::format("pid {} ({})", *reader.reader_pid,
                                                            reader.reader_name.value_or("unknown"))
                                              : std::string("a reader without a known process");
    if (decide_reader(reader) == ReaderVerdict::Decline) {
      log::debug(kTarget, "[dictation] clipboard render declined (armed: {}): {}", reader.armed,
                 who);
      return false;
    }
    const OfferedTarget answer = text_as(target, promise.text);
    send_bytes(requestor, property, intern(answer.type), answer.bytes);
    {
      std::lock_guard lock(promise.mutex);
      // The first delivery sets the time and later readers do not move it. For a text sent in
      // chunks, this is when the transfer is announced, not when it ends.
      if (!promise.delivered_at) promise.delivered_at = Clock::now();
    }
    log::debug(kTarget, "[dictation] clipboard render delivered (armed: {}): {}", reader.armed,
               who);
    return true;
  }

  void send_bytes(Window requestor, Atom property, Atom type, const std::string& bytes) {
    // A text of exactly chunk_bytes_ still goes out whole.
    if (static_cast<long>(bytes.size()) <= chunk_bytes_) {
      XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
      return;
    }
    // Too large for one request: the reader takes it in chunks.
    std::erase_if(transfers_, [&](const Transfer& t) {
      // A new request for the same window and property replaces the old transfer, so next_chunk()
      // finds at most one match.
      return t.requestor == requestor && t.property == property;
    });
    // Asks for notices from the reader's window before the announcement is written; otherwise the
    // deletion that calls for the first chunk could be missed.
    XSelectInput(display_, requestor, PropertyChangeMask);
    const unsigned long size = bytes.size();
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(
        Transfer{requestor, property, type, bytes, 0, false, std::chrono::steady_clock::now()});
  }

  void next_chunk(const XPropertyEvent& event) {
    auto it = std::ranges::find_if(transfers_, [&](const Transfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers_.end()) return;
    x11::ScopedErrorTrap trap(display_);
    // With chunks of 261116 bytes, 600000 bytes go out as 261116, 261116, 77768 and then 0. The
    // fifth deletion, that of the empty chunk, ends the transfer here.
    if (it->finished) {
      XSelectInput(display_, it->requestor, NoEventMask);
      (void)trap.error_code();
      transfers_.erase(it);
      return;
    }
    const std::size_t length =
        std::min(it->bytes.size() - it->sent, static_cast<std::size_t>(chunk_bytes_));
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->bytes.data() + it->sent),
                    static_cast<int>(length));
    it->sent += length;
    // An empty chunk tells the reader that the data is complete, so it is sent even when the
    // previous chunk took the last byte.
    it->finished = length == 0;
    it->last_step = std::chrono::steady_clock::now();
    // An error here can mean that the reader's window is gone, so nobody is left to take the rest.
    if (trap.error_code() != 0) transfers_.erase(it);
  }

  void drop_idle_transfers() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers_, [&](const Transfer& t) { return now - t.last_step > kTransferIdle; });
  }

  Atom intern(std::string_view name) {
    // False creates the atom if the server does not know the name yet. The copy supplies the
    // closing zero that a string_view does not promise.
    return XInternAtom(display_, std::string(name).c_str(), False);
  }

  std::string atom_name(Atom atom) {
    // The target comes from another program and may be no valid atom. The trap set in
    // answer_request() catches that error, and the null result becomes an empty name.
    char* name = XGetAtomName(display_, atom);
    if (name == nullptr) return {};
    std::string out(name);
    XFree(name);
    return out;
  }

  Display* const display_;
  const Window root_;
  const int wake_fd_;
  const Atoms atoms_;
  Window window_ = 0;
  // XMaxRequestSize counts units of 4 bytes: 65535 gives 65535 * 4 - 1024 = 261116, which leaves
  // room for the request's header. The value never falls below 4096.
  long chunk_bytes_ = 0;
  // -1 means no XFIXES, in which case sequence_ stays at 0.
  int fixes_event_base_ = -1;
  std::atomic<std::uint32_t> sequence_{0};

  // The owner thread's own state.
  bool owned_ = false;
  // Server time of the current claim, against which requests are checked; it is also the answer to
  // the timestamp target.
  Time taken_at_ = 0;
  Offer offer_;
  std::uint64_t current_id_ = 0;
  std::uint64_t last_id_ = 0;
  std::list<Transfer> transfers_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  NamedThread thread_;
};

} // namespace

// Each field that is set adds its targets, and an empty write gives an offer with none. The text
// is converted for its four targets right away, so a later request only copies bytes.
Offer eager_offer(const ClipboardWrite& contents) {
  Offer offer;
  if (contents.text)
    for (std::string_view target : kTextTargets)
      offer.targets.push_back(text_as(target, *contents.text));
  if (contents.html)
    offer.targets.push_back({std::string(kHtmlTarget), std::string(kHtmlTarget), *contents.html});
  if (contents.exclude_from_history)
    offer.targets.push_back({std::string(kPasswordHintTarget), std::string(kPasswordHintTarget),
                             std::string(kPasswordHintSecret)});
  if (contents.restored_marker)
    offer.targets.push_back({std::string(kRestoredMarkerTarget), std::string(kRestoredMarkerTarget),
                             std::string(4, '\0')});
  return offer;
}

Offer promise_offer(std::shared_ptr<PromiseState> promise, bool exclude_from_history) {
  // With no text set, eager_offer() yields at most the history hint. The text targets stay out of
  // the list, so requests for them reach serve_promise().
  ClipboardWrite markers;
  markers.exclude_from_history = exclude_from_history;
  Offer offer = eager_offer(markers);
  offer.promise = std::move(promise);
  return offer;
}

Result<std::shared_ptr<ClipboardOwner>> ClipboardOwner::start() {
  VORMA_ASSIGN_OR_RETURN(Display * display, x11::open_display());
  // Non-blocking, so neither a wake-up nor the read in the loop can hang; close-on-exec keeps it
  // out of started programs.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    // The display has no owner object yet, so it is closed by hand. Once the object exists, its
    // destructor releases both, also when run_thread() fails.
    XCloseDisplay(display);
    return fail("could not start the clipboard owner thread: eventfd failed ({})", errno);
  }
  auto owner = std::make_shared<X11ClipboardOwner>(display, wake_fd);
  VORMA_TRY(owner->run_thread());
  return owner;
}

} // namespace vorma::input::internal
