// Runs against a real X server without a window manager (Xvfb); skipped
// without $DISPLAY. The windows of the cases are made on the test's own
// connection, or by the test X client in a process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/desktop_windows.h"
#include "platform/input/testing/x_test_client_process.h"
#include "vorma-core/testing/prerequisite.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with our names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vorma::input {
namespace {

using testing::XTestClient;

// The test's own X connection, which makes windows of every kind.
class Windows {
public:
  Windows() : d_(XOpenDisplay(nullptr)) {}
  ~Windows() {
    for (Atom a : root_properties_)
      XDeleteProperty(d_, DefaultRootWindow(d_), a);
    XCloseDisplay(d_);
  }
  Display* display() { return d_; }
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  Window make(const std::string& title, bool map = true) {
    Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 50, 50, 0, 0, 0);
    if (!title.empty()) XStoreName(d_, w, title.c_str());
    if (map) XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }
  void set_atoms(Window w, const char* property, std::vector<const char*> values) {
    std::vector<unsigned long> atoms;
    for (const char* v : values)
      atoms.push_back(atom(v));
    set_cardinals(w, property, XA_ATOM, atoms);
  }
  void set_cardinals(Window w, const char* property, Atom type, std::vector<unsigned long> v) {
    if (w == DefaultRootWindow(d_)) root_properties_.push_back(atom(property));
    XChangeProperty(d_, w, atom(property), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
    XSync(d_, False);
  }
  void delete_root_property(const char* property) {
    XDeleteProperty(d_, DefaultRootWindow(d_), atom(property));
    XSync(d_, False);
  }
  Window focus() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d_, &w, &revert);
    return w;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    return a.map_state == IsViewable;
  }

private:
  Display* d_;
  std::vector<Atom> root_properties_;
};

class X11Desktop : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) VORMA_SKIP_MISSING("no X display");
    auto connected = connect_x11_desktop();
    ASSERT_TRUE(connected) << connected.error().message;
    desktop = *connected;
  }
  std::shared_ptr<DesktopWindows> desktop;
  Windows x;
};

const TopLevelWindow* find(const std::vector<TopLevelWindow>& list, Window id) {
  auto it = std::ranges::find(list, static_cast<WindowId>(id), &TopLevelWindow::id);
  return it == list.end() ? nullptr : &*it;
}

TEST_F(X11Desktop, TheForegroundIsTheActiveWindowElseTheFocusAndKnowsItsProcess) {
  XTestClient client({"--title", "Editor"});
  ASSERT_TRUE(client.started()) << client.failure();
  EXPECT_EQ(desktop->foreground_window(), client.window());
  EXPECT_EQ(desktop->window_pid(client.window()), static_cast<std::uint32_t>(client.pid()));

  // Without the active-window property the focus decides.
  x.delete_root_property("_NET_ACTIVE_WINDOW");
  EXPECT_EQ(desktop->foreground_window(), client.window());
  // A property naming a window that is gone is not believed.
  x.set_cardinals(DefaultRootWindow(x.display()), "_NET_ACTIVE_WINDOW", XA_WINDOW, {0x7fffff});
  EXPECT_EQ(desktop->foreground_window(), client.window());
}

TEST_F(X11Desktop, ListsWindowsFrontToBackAndTellsWhichCanBeSwitchedTo) {
  const Window plain = x.make("Plain");
  const Window transient = x.make("Transient");
  XSetTransientForHint(x.display(), transient, plain);
  const Window skipped = x.make("Skipped");
  x.set_atoms(skipped, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"});
  const Window untitled = x.make("");
  const Window dialog = x.make("Dialog");
  x.set_atoms(dialog, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
  const Window typed_normal = x.make("Typed");
  x.set_atoms(typed_normal, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
  const Window hidden = x.make("Hidden", false);
  const Window iconic = x.make("Iconic", false);
  x.set_cardinals(iconic, "WM_STATE", x.atom("WM_STATE"), {3, 0});

  const auto windows = desktop->top_level_windows();
  struct Case {
    const char* what;
    Window id;
    bool switchable;
  };
  const Case cases[] = {{"a plain window", plain, true},
                        {"a transient", transient, false},
                        {"a skip-taskbar window", skipped, false},
                        {"an untitled window", untitled, false},
                        {"a dialog", dialog, false},
                        {"a window of the normal type", typed_normal, true},
                        {"an unmapped window", hidden, false},
                        {"an iconic window", iconic, true}};
  for (const Case& c : cases) {
    const TopLevelWindow* found = find(windows, c.id);
    ASSERT_NE(found, nullptr) << c.what;
    EXPECT_EQ(found->switchable, c.switchable) << c.what;
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(getpid())) << c.what;
  }
  EXPECT_EQ(find(windows, plain)->title, "Plain");
  EXPECT_TRUE(find(windows, iconic)->iconic);
  // The root's children: the last mapped is in front.
  auto position = [&](Window w) { return find(windows, w) - windows.data(); };
  EXPECT_LT(position(typed_normal), position(plain));

  // A window manager's stacking list wins, read from its top.
  x.set_cardinals(DefaultRootWindow(x.display()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
                  {typed_normal, plain});
  const auto stacked = desktop->top_level_windows();
  ASSERT_EQ(stacked.size(), 2u);
  EXPECT_EQ(stacked[0].id, plain);
  EXPECT_EQ(stacked[1].id, typed_normal);
}

TEST_F(X11Desktop, ActivationWithoutAWindowManagerMapsRaisesAndFocuses) {
  XTestClient client({"--title", "Editor"});
  ASSERT_TRUE(client.started()) << client.failure();
  const Window iconic = x.make("Minimised", false);
  x.set_cardinals(iconic, "WM_STATE", x.atom("WM_STATE"), {3, 0});

  ASSERT_TRUE(desktop->activate_window(iconic));
  EXPECT_TRUE(x.viewable(iconic));
  EXPECT_EQ(x.focus(), iconic);
  EXPECT_EQ(desktop->foreground_window(), iconic);
}

TEST_F(X11Desktop, ActivationAsksTheWindowManagerWhenItSupportsIt) {
  const Window target = x.make("Target");
  // The test plays the window manager: it announces the feature and takes
  // the requests sent to the root.
  x.set_atoms(DefaultRootWindow(x.display()), "_NET_SUPPORTED", {"_NET_ACTIVE_WINDOW"});
  Windows wm;
  XSelectInput(wm.display(), DefaultRootWindow(wm.display()), SubstructureRedirectMask);
  XSync(wm.display(), False);

  ASSERT_TRUE(desktop->activate_window(target));
  XEvent event{};
  while (event.type != ClientMessage)
    XNextEvent(wm.display(), &event);
  EXPECT_EQ(event.xclient.window, target);
  EXPECT_EQ(event.xclient.message_type, wm.atom("_NET_ACTIVE_WINDOW"));
  EXPECT_EQ(event.xclient.data.l[0], 2);
}

TEST_F(X11Desktop, TheIconIsTheEntryNearestTheSizeAndBadEntriesAreSkipped) {
  const Window good = x.make("Icons");
  std::vector<unsigned long> icon{16, 16};
  icon.insert(icon.end(), 16 * 16, 0xff0000ff);
  icon.insert(icon.end(), {32, 32});
  icon.insert(icon.end(), 32 * 32, 0x80ff8000);
  icon.insert(icon.end(), {64, 64});
  icon.insert(icon.end(), 64 * 64, 0xff00ff00);
  x.set_cardinals(good, "_NET_WM_ICON", XA_CARDINAL, icon);
  auto got = desktop->window_icon(good, 32);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 32);
  EXPECT_EQ(got->height, 32);
  EXPECT_EQ(std::vector<std::uint8_t>(got->rgba.begin(), got->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0xff, 0x80, 0x00, 0x80}));

  // An entry above 1024 wide, then one that declares more pixels than it has.
  const Window bad = x.make("Bad icons");
  std::vector<unsigned long> broken{2000, 1};
  broken.insert(broken.end(), 2000, 0xffffffff);
  broken.insert(broken.end(), {48, 48, 1, 2, 3});
  x.set_cardinals(bad, "_NET_WM_ICON", XA_CARDINAL, broken);
  EXPECT_EQ(desktop->window_icon(bad, 32), std::nullopt);
  EXPECT_EQ(desktop->window_icon(x.make("No icon"), 32), std::nullopt);
}

TEST_F(X11Desktop, ThePasteKeystrokeReachesTheFocusedClient) {
  XTestClient client({"--title", "Editor", "--text", "from the client"});
  ASSERT_TRUE(client.started()) << client.failure();
  EXPECT_EQ(desktop->send_paste_keystroke(), 4);
  auto pasted = client.wait_line("pasted ");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(testing::base64_decode(pasted->substr(7)), "from the client");
}

} // namespace
} // namespace vorma::input
