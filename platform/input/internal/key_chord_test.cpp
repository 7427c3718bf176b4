#include "platform/input/internal/key_chord.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorma::input::internal {
namespace {

constexpr unsigned kControl = 37;
constexpr unsigned kV = 55;
constexpr unsigned kChord[] = {kControl, kV};

// A server that refuses the event at one position and records the keys held.
struct RecordingServer {
  std::optional<int> refuse_at;
  int seen = 0;
  std::vector<std::string> events;
  std::set<unsigned> held;

  bool send(unsigned code, bool down) {
    const bool refused = refuse_at && seen == *refuse_at;
    ++seen;
    if (refused) return false;
    events.push_back(std::to_string(code) + (down ? "+" : "-"));
    if (down)
      held.insert(code);
    else
      held.erase(code);
    return true;
  }
};

int chord(RecordingServer& server) {
  return send_key_chord(kChord, [&](unsigned code, bool down) { return server.send(code, down); });
}

TEST(KeyChord, TheWholeChordGoesDownInOrderAndUpInReverse) {
  RecordingServer server;
  EXPECT_EQ(chord(server), 4);
  EXPECT_EQ(server.events, (std::vector<std::string>{"37+", "55+", "55-", "37-"}));
  EXPECT_TRUE(server.held.empty());
}

TEST(KeyChord, ARefusedEventNeverLeavesAKeyHeld) {
  struct Case {
    int refuse_at;
    int sent;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, 0, {}},                    // Ctrl refused: nothing went down
      {1, 1, {"37+", "37-"}},        // V refused: Ctrl still comes up
      {2, 2, {"37+", "55+", "37-"}}, // V's release refused: Ctrl is still released
      {3, 3, {"37+", "55+", "55-"}}, // Ctrl's release refused: counted short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("refused event " + std::to_string(c.refuse_at));
    RecordingServer server{.refuse_at = c.refuse_at};
    EXPECT_EQ(chord(server), c.sent);
    EXPECT_EQ(server.events, c.events);
    // Only a refused release can leave its own key down.
    if (c.refuse_at < 2) EXPECT_TRUE(server.held.empty());
  }
}

} // namespace
} // namespace vorma::input::internal
