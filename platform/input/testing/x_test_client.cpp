// vorma_x_test_client: a stand-in for the application a user dictates into,
// for tests on an X server without a window manager.
//
// Start: vorma_x_test_client [--title TITLE] [--text TEXT] [--html HTML]
//   It maps a top-level window titled TITLE (WM_NAME and _NET_WM_NAME) with
//   _NET_WM_PID, sets _NET_ACTIVE_WINDOW on the root to it (the job of the
//   window manager that is not there), takes the input focus and owns
//   CLIPBOARD with TEXT (UTF8_STRING, text/plain;charset=utf-8, TEXT, STRING)
//   and, when given, HTML (text/html). Then it prints "ready <window id>".
//
// Lines it prints on standard output (BYTES is standard Base64, "none" when
// the clipboard's owner refused or nobody owns it):
//   ready <window id in decimal>
//   pasted <BYTES>|none                 Ctrl+V was pressed: CLIPBOARD's UTF8_STRING
//   clipboard-text <BYTES>|none         answers of the commands below
//   clipboard-html <BYTES>|none
//   clipboard-read <target> <BYTES>|none
//   clipboard-targets <target> <target> ...
//   keys-down <keysym name> ...|none    the keys the server holds down now
//   owned                               it owns CLIPBOARD again
//   lost-clipboard                      another program took CLIPBOARD
//
// Commands it reads on standard input, one a line:
//   clipboard-text | clipboard-html | clipboard-targets | clipboard-read <target>
//   own     takes CLIPBOARD back with its TEXT and HTML
//   focus   sets _NET_ACTIVE_WINDOW to itself and takes the focus again
//   keys-down  which keys are down on the server (a key left pressed shows)
//   quit
// Answers it serves must fit one X request (no incremental transfers).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

std::string base64(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6)
      out.push_back(table[(v >> s) & 63]);
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Conversion {
  std::string reply; // the line's first word, with the target for clipboard-read
  Atom target;
};

class Client {
public:
  Client(Display* d, std::string title, std::string text, std::string html)
      : d_(d), root_(DefaultRootWindow(d)), text_(std::move(text)), html_(std::move(html)) {
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    utf8_ = atom("UTF8_STRING");
    plain_ = atom("text/plain;charset=utf-8");
    text_atom_ = atom("TEXT");
    html_atom_ = atom("text/html");
    property_ = atom("VORMA_TEST_CLIENT");
    active_ = atom("_NET_ACTIVE_WINDOW");
    window_ = XCreateSimpleWindow(d, root_, 10, 10, 300, 200, 0, 0, 0xffffff);
    XSelectInput(d, window_, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
    XStoreName(d, window_, title.c_str());
    XChangeProperty(d, window_, atom("_NET_WM_NAME"), utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(d, window_);
    XEvent e;
    do
      XNextEvent(d, &e);
    while (e.type != MapNotify);
    focus();
    own();
    say("ready " + std::to_string(window_));
  }

  int run() {
    std::string input;
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        handle(e);
      }
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return 0;
        input.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
          const std::string line = input.substr(0, end);
          input.erase(0, end + 1);
          if (!command(line)) return 0;
        }
      }
    }
  }

private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  void focus() {
    const unsigned long value = window_;
    XChangeProperty(d_, root_, active_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  // A server time, from an empty change of our own property.
  Time now() {
    XChangeProperty(d_, window_, atom("VORMA_TEST_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(d_, window_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  void own() {
    XSetSelectionOwner(d_, clipboard_, window_, now());
    XSync(d_, False);
  }

  bool command(const std::string& line) {
    if (line == "quit") return false;
    if (line == "own") {
      own();
      say("owned");
    } else if (line == "focus") {
      focus();
      say("focused");
    } else if (line == "keys-down") {
      say("keys-down " + keys_down());
    } else if (line == "clipboard-text") {
      convert({"clipboard-text", utf8_});
    } else if (line == "clipboard-html") {
      convert({"clipboard-html", html_atom_});
    } else if (line == "clipboard-targets") {
      convert({"clipboard-targets", targets_});
    } else if (line.rfind("clipboard-read ", 0) == 0) {
      const std::string target = line.substr(15);
      convert({"clipboard-read " + target, atom(target.c_str())});
    }
    return true;
  }

  std::string keys_down() {
    char map[32] = {};
    XQueryKeymap(d_, map);
    std::string names;
    for (int code = 0; code < 256; ++code) {
      if (!(map[code / 8] & (1 << (code % 8)))) continue;
      const KeySym sym = XkbKeycodeToKeysym(d_, static_cast<KeyCode>(code), 0, 0);
      const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
      if (!names.empty()) names += ' ';
      names += name != nullptr ? name : std::to_string(code);
    }
    return names.empty() ? "none" : names;
  }

  // One conversion at a time: the answers share one property.
  void convert(Conversion c, Time time = CurrentTime) {
    pending_.push_back(std::move(c));
    if (pending_.size() == 1) start_conversion(time);
  }

  void start_conversion(Time time) {
    if (XGetSelectionOwner(d_, clipboard_) == None) {
      finish(nullptr);
      return;
    }
    XConvertSelection(d_, clipboard_, pending_.front().target, property_, window_, time);
    XFlush(d_);
  }

  // Prints the answer to the oldest conversion and starts the next one.
  void finish(const std::string* bytes) {
    const Conversion done = pending_.front();
    pending_.pop_front();
    if (done.target == targets_) {
      std::string line = done.reply;
      if (bytes != nullptr)
        for (std::size_t at = 0; at + sizeof(unsigned long) <= bytes->size();
             at += sizeof(unsigned long)) {
          unsigned long value = 0;
          std::memcpy(&value, bytes->data() + at, sizeof value);
          char* name = XGetAtomName(d_, value);
          if (name == nullptr) continue;
          line += " ";
          line += name;
          XFree(name);
        }
      say(line);
    } else {
      say(done.reply + " " + (bytes != nullptr ? base64(*bytes) : std::string("none")));
    }
    if (!pending_.empty()) start_conversion(CurrentTime);
  }

  void handle(XEvent& e) {
    switch (e.type) {
    case KeyPress: {
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      if (sym == XK_v && (e.xkey.state & ControlMask)) convert({"pasted", utf8_}, e.xkey.time);
      break;
    }
    case SelectionNotify: {
      if (pending_.empty() || e.xselection.requestor != window_) break;
      if (e.xselection.property == None) {
        finish(nullptr);
        break;
      }
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      std::string bytes;
      if (XGetWindowProperty(d_, window_, property_, 0, 0x1fffffff, True, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
          data != nullptr) {
        // Format-32 items come as longs; they are kept so for the target list.
        const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        bytes.assign(reinterpret_cast<const char*>(data), items * unit);
        XFree(data);
      }
      finish(&bytes);
      break;
    }
    case SelectionRequest: serve(e.xselectionrequest); break;
    case SelectionClear: say("lost-clipboard"); break;
    default: break;
    }
  }

  void serve(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = r.property == None ? r.target : r.property;
    if (r.target == targets_) {
      std::vector<unsigned long> list{targets_, utf8_, plain_, text_atom_, XA_STRING};
      if (!html_.empty()) list.push_back(html_atom_);
      XChangeProperty(d_, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
    } else if (r.target == utf8_ || r.target == plain_ || r.target == text_atom_ ||
               r.target == XA_STRING) {
      const Atom type = r.target == text_atom_ ? utf8_ : r.target;
      XChangeProperty(d_, r.requestor, reply.property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()),
                      static_cast<int>(text_.size()));
    } else if (r.target == html_atom_ && !html_.empty()) {
      XChangeProperty(d_, r.requestor, reply.property, html_atom_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(html_.data()),
                      static_cast<int>(html_.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_);
  }

  Display* d_;
  Window root_;
  Window window_ = 0;
  std::string text_, html_;
  Atom clipboard_, targets_, utf8_, plain_, text_atom_, html_atom_, property_, active_;
  std::deque<Conversion> pending_;
};

// A reader that went away before our answer must not end the client.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv) {
  std::string title = "vorma test client", text, html;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--title")
      title = argv[i + 1];
    else if (flag == "--text")
      text = argv[i + 1];
    else if (flag == "--html")
      html = argv[i + 1];
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Client client(d, title, text, html);
  const int code = client.run();
  XCloseDisplay(d);
  return code;
}
