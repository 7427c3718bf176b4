// Seeded mutations of a valid message text for the readers' random-input
// tests: a few edits per round, biased toward the bytes JSON cares about so
// that mutants often stay JSON and reach the value checks.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace vorma::sync::testing {

class TextMutator {
public:
  explicit TextMutator(std::uint32_t seed) : random_(seed) {}

  std::string mutate(const std::string& good) {
    std::string text = good;
    for (int e = 0, edits = 1 + static_cast<int>(random_() % 3); e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : random_() % text.size();
      switch (random_() % 6) {
      case 0: // a byte of any value
        if (!text.empty()) text[at] = static_cast<char>(random_());
        break;
      case 1: // a byte JSON or the value decoders care about
        if (!text.empty()) text[at] = pick(kInteresting);
        break;
      case 2: text.resize(at); break;
      case 3: text.insert(at, 1, pick(kInteresting)); break;
      case 4: // a slice repeated, which repeats keys and nests values
        if (!text.empty()) {
          const std::size_t length = 1 + random_() % (text.size() - at);
          text.insert(at, text.substr(at, length));
        }
        break;
      case 5: // a byte dropped
        if (!text.empty()) text.erase(at, 1);
        break;
      }
    }
    return text;
  }

private:
  static constexpr std::string_view kInteresting = "{}[]\",:\\ 0189afAFgz=+/-.eEnul\x80\xc3\xff";

  char pick(std::string_view from) { return from[random_() % from.size()]; }

  std::mt19937 random_;
};

} // namespace vorma::sync::testing
