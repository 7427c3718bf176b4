// One connection whose requests run under one mutex: a read at a time.
#include "platform/input/internal/selection_reader.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/open_display.h"

#include <poll.h>

#include <algorithm>
#include <mutex>

// Last: Xlib's macros (Status, Bool, None) clash with our names.
#include "platform/input/internal/x11_props.h"

namespace vorma::input::internal {

namespace {

struct Answer {
  Atom type = 0;
  int format = 0;
  std::string bytes; // format 32 items as 32-bit values
  std::vector<unsigned long> items;
};

class X11SelectionReader final : public SelectionReader {
public:
  explicit X11SelectionReader(Display* display)
      : display_(display), atoms_(Atoms::intern(display)) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XSync(display, False);
  }
  ~X11SelectionReader() override {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  Result<std::vector<std::string>> targets(Clock::time_point deadline) override {
    std::lock_guard lock(mutex_);
    // The owner's list may name atoms that do not exist.
    x11::ScopedErrorTrap trap(display_);
    std::optional<Answer> answer;
    VORMA_ASSIGN_OR_RETURN(answer, convert(atoms_.targets, deadline));
    std::vector<std::string> names;
    if (!answer || answer->format != 32) return names;
    for (unsigned long atom : answer->items) {
      if (atom == 0) continue;
      char* name = XGetAtomName(display_, atom);
      if (name == nullptr) continue;
      names.emplace_back(name);
      XFree(name);
    }
    return names;
  }

  Result<std::optional<std::string>> read(std::string_view target,
                                          Clock::time_point deadline) override {
    std::lock_guard lock(mutex_);
    x11::ScopedErrorTrap trap(display_);
    const Atom atom = XInternAtom(display_, std::string(target).c_str(), False);
    std::optional<Answer> answer;
    VORMA_ASSIGN_OR_RETURN(answer, convert(atom, deadline));
    if (!answer) return std::optional<std::string>();
    return std::optional<std::string>(std::move(answer->bytes));
  }

private:
  // None when nobody owns the selection or the owner refused.
  Result<std::optional<Answer>> convert(Atom target, Clock::time_point deadline) {
    if (XGetSelectionOwner(display_, atoms_.clipboard) == None) return std::optional<Answer>();
    // Answers to earlier reads that timed out must not be taken for this one.
    discard_pending_events();
    XDeleteProperty(display_, window_, atoms_.text_property);
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.text_property, window_,
                      CurrentTime);
    XFlush(display_);

    XEvent event;
    auto notified = [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ &&
             e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
    };
    if (!wait_for(notified, deadline, event))
      return fail("clipboard busy: the clipboard owner did not answer in time");
    if (event.xselection.property == None) return std::optional<Answer>();
    Answer answer = take_property();
    if (answer.type != atoms_.incr) return std::optional<Answer>(std::move(answer));

    // Incremental: each chunk is a new value of the property, the last one empty.
    Answer whole;
    auto chunk = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ &&
             e.xproperty.atom == atoms_.text_property && e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
      if (!wait_for(chunk, deadline, event))
        return fail("clipboard busy: the clipboard owner did not finish in time");
      Answer part = take_property();
      if (part.bytes.empty()) break;
      whole.type = part.type;
      whole.format = part.format;
      whole.bytes += part.bytes;
      whole.items.insert(whole.items.end(), part.items.begin(), part.items.end());
    }
    return std::optional<Answer>(std::move(whole));
  }

  template <class Match> bool wait_for(Match&& match, Clock::time_point deadline, XEvent& out) {
    const int fd = ConnectionNumber(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &out);
        if (match(out)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fds{fd, POLLIN, 0};
      ::poll(&fds, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
    }
  }

  void discard_pending_events() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // Reads and deletes the answer property, whatever its length.
  Answer take_property() {
    Answer answer;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, atoms_.text_property, 0, 0x1fffffff, True,
                           AnyPropertyType, &answer.type, &answer.format, &items, &after,
                           &data) != Success)
      return answer;
    if (data != nullptr) {
      if (answer.format == 8) {
        answer.bytes.assign(reinterpret_cast<const char*>(data), items);
      } else if (answer.format == 16) {
        answer.bytes.assign(reinterpret_cast<const char*>(data), items * sizeof(short));
      } else if (answer.format == 32) {
        // Xlib hands format-32 items out as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        answer.items.assign(values, values + items);
        for (unsigned long value : answer.items) {
          const auto v = static_cast<std::uint32_t>(value);
          answer.bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
      }
      XFree(data);
    }
    return answer;
  }

  Display* const display_;
  const Atoms atoms_;
  Window window_ = 0;
  std::mutex mutex_;
};

} // namespace

Result<std::unique_ptr<SelectionReader>> SelectionReader::open() {
  VORMA_ASSIGN_OR_RETURN(Display * display, x11::open_display());
  return std::unique_ptr<SelectionReader>(std::make_unique<X11SelectionReader>(display));
}

} // namespace vorma::input::internal
