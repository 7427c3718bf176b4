#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/llm/stream_lines.h"
#include "app/mcp_server/fuzz/input_mutator.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using llm::LineBuffer;
using llm::SseEvent;
using llm::SseEventReader;

// What a streamed body gives: its lines, the events they make, and the error
// that ended the body early, if one did.
struct StreamReading {
  std::vector<std::string> lines;
  std::vector<SseEvent> events;
  std::optional<std::string> failure;
  bool operator==(const StreamReading&) const = default;
};

// `body` fed in chunks that end at each of `cuts` (ascending), then finished,
// as the streamed answers are read: nothing more once a chunk fails.
StreamReading read_in_chunks(std::string_view body, const std::vector<std::size_t>& cuts) {
  StreamReading reading;
  LineBuffer lines;
  SseEventReader events;
  const LineBuffer::OnLine on_line = [&](std::string_view line) {
    reading.lines.emplace_back(line);
    reading.events.push_back(events.line(line));
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (auto fed = lines.feed(body.substr(from, cut - from), on_line); !fed) {
      reading.failure = fed.error().message;
      return reading;
    }
    from = cut;
  }
  lines.finish(on_line);
  return reading;
}

// A fixed source of chunk sizes for one body, so a failing body is cut the
// same way on every run.
class Cutter {
public:
  explicit Cutter(std::string_view body) {
    // FNV-1a: the same body gives the same cuts wherever it runs.
    for (unsigned char c : body)
      state_ = (state_ ^ c) * 0x100000001B3ull;
  }
  std::size_t below(std::size_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((state_ >> 33) % bound);
  }

private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

// How a body is cut: each byte alone (for bodies of up to `bytewise_up_to`
// bytes); right after every carriage return and at random lengths below
// `short_chunk` in between, empty chunks included; and at random lengths up
// to `long_chunk`.
struct ChunkSizes {
  std::size_t bytewise_up_to;
  std::size_t short_chunk;
  std::size_t long_chunk;
};

std::vector<std::vector<std::size_t>> chunkings(std::string_view body, const ChunkSizes& sizes) {
  Cutter cutter(body);
  std::vector<std::vector<std::size_t>> out;
  out.reserve(3); // each chunking is filled through a reference to its place
  if (body.size() <= sizes.bytewise_up_to) {
    auto& bytewise = out.emplace_back();
    for (std::size_t at = 1; at <= body.size(); ++at)
      bytewise.push_back(at);
  }
  auto& after_cr = out.emplace_back();
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t next_cr = body.find('\r', at);
    std::size_t cut = std::min(body.size(), at + cutter.below(sizes.short_chunk));
    if (next_cr != std::string_view::npos && next_cr < cut) cut = next_cr + 1;
    after_cr.push_back(cut);
    at = cut;
  }
  after_cr.push_back(body.size());
  auto& random = out.emplace_back();
  for (std::size_t at = 0; at < body.size();) {
    at = std::min(body.size(), at + 1 + cutter.below(sizes.long_chunk));
    random.push_back(at);
  }
  random.push_back(body.size());
  return out;
}

std::string described(const SseEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, llm::sse::Ignore>) return "Ignore";
        if constexpr (std::is_same_v<E, llm::sse::Content>) return "Content " + printable(e.text);
        if constexpr (std::is_same_v<E, llm::sse::Reasoning>)
          return "Reasoning " + printable(e.text);
        if constexpr (std::is_same_v<E, llm::sse::Finish>)
          return "Finish " + printable(e.reason) + (e.content ? " " + printable(*e.content) : "");
        if constexpr (std::is_same_v<E, llm::sse::Done>) return "Done";
        if constexpr (std::is_same_v<E, llm::sse::Error>) return "Error " + printable(e.message);
      },
      event);
}

// Where two readings part, in words.
std::string difference(const StreamReading& whole, const StreamReading& cut) {
  for (std::size_t i = 0; i < std::max(whole.lines.size(), cut.lines.size()); ++i) {
    if (i >= whole.lines.size() || i >= cut.lines.size() || whole.lines[i] != cut.lines[i])
      return fmt::format("line {}: whole {}, in chunks {}", i,
                         i < whole.lines.size() ? "\"" + printable(whole.lines[i]) + "\"" : "none",
                         i < cut.lines.size() ? "\"" + printable(cut.lines[i]) + "\"" : "none");
    if (whole.events[i] != cut.events[i])
      return fmt::format("event {}: whole {}, in chunks {}", i, described(whole.events[i]),
                         described(cut.events[i]));
  }
  return fmt::format("failure: whole {}, in chunks {}", whole.failure.value_or("none"),
                     cut.failure.value_or("none"));
}

std::string described_cuts(const std::vector<std::size_t>& cuts) {
  std::string out;
  for (std::size_t i = 0; i < cuts.size() && i < 40; ++i)
    out += (i > 0 ? "," : "") + std::to_string(cuts[i]);
  return cuts.size() > 40 ? out + ",..." : out;
}

// Throws, naming the cuts and where the readings part, when a chunking of
// `body` reads otherwise than the body whole. False when the body failed.
bool read_alike_in_any_chunks(std::string_view body, const ChunkSizes& sizes) {
  const StreamReading whole = read_in_chunks(body, {body.size()});
  for (const std::vector<std::size_t>& cuts : chunkings(body, sizes)) {
    const StreamReading cut = read_in_chunks(body, cuts);
    if (cut != whole)
      throw std::runtime_error("cut at " + described_cuts(cuts) + ", " + difference(whole, cut));
  }
  return !whole.failure;
}

TEST(StreamLinesFuzz, ABodyInAnyChunksGivesTheLinesAndEventsOfTheBodyWhole) {
  const auto read = [](std::string_view body) {
    return read_alike_in_any_chunks(
        body, {.bytewise_up_to = 65'536, .short_chunk = 9, .long_chunk = 4096});
  };
  expect_seeds_read(stream_body_lines(), read);
  const ReaderCounts counts = fuzz_reader("stream line reader", stream_body_lines(), read);
  EXPECT_GT(counts.values, 0u);
}

// Lines at and over the limit, which no mutated body reaches: a body fails
// alike in any chunks, after the same lines.
TEST(StreamLinesFuzz, ALineOverTheLimitFailsAlikeInAnyChunks) {
  const std::string longest(llm::kLongestStreamPart, 'x');
  std::string wide_longest; // one byte short of the limit, in characters of three
  while (wide_longest.size() + 3 <= llm::kLongestStreamPart)
    wide_longest += "\xE6\xB5\x8B";
  // Six lines, the last one blank.
  const std::string seed(stream_body_lines()[0]);
  struct Case {
    std::string body;
    bool fails;
    std::size_t lines;
  };
  const Case cases[] = {
      {seed + longest + "y\n" + seed, true, 6},
      {seed + "data: " + longest, true, 6},
      {seed + "\r" + longest + "y\r\n", true, 7},
      {seed + "\r\n" + wide_longest + "\xE6\xB5\x8B\xE6\xB5", true, 7},
      {seed + longest + "\r\n" + seed, false, 13},
      {"\xEF\xBB\xBF" + longest + "\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.body.substr(0, 120)) + "... (" + std::to_string(c.body.size()) +
                 " bytes)");
    try {
      read_alike_in_any_chunks(
          c.body, {.bytewise_up_to = 0, .short_chunk = 65'536, .long_chunk = 256 * 1024});
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    const StreamReading whole = read_in_chunks(c.body, {c.body.size()});
    EXPECT_EQ(whole.failure.has_value(), c.fails);
    if (c.fails) {
      EXPECT_EQ(whole.failure, "the server sent a line longer than 4 MiB.");
    }
    EXPECT_EQ(whole.lines.size(), c.lines);
  }
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
