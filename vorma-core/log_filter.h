// A log filter: a comma-separated list of directives, each a bare level (the
// default for every target) or "target=level" for the targets that start with
// that path. The most specific (longest) matching directive wins.
//
//   auto f = vorma::log::Filter::parse("info,vorma_inference::onnx=warn");
//   f->level_for("vorma_inference::onnx::session");  // Level::Warn
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/log.h"

namespace vorma::log {

class Filter {
public:
  struct Directive {
    std::string target; // empty: the default
    Level level;
  };

  Filter() = default;
  explicit Filter(std::vector<Directive> directives);

  // Fails on the first directive that does not parse; an empty text is an error too.
  static Result<Filter> parse(std::string_view spec);

  Level level_for(std::string_view target) const;
  bool enabled(Level level, std::string_view target) const {
    return level != Level::Off && level <= level_for(target);
  }
  // The most verbose level any directive passes.
  Level max_level() const;

private:
  std::vector<Directive> directives_; // longest target first
};

// Parses "error", "warn", "info", "debug", "trace" or "off", case-insensitively.
Result<Level> parse_level(std::string_view text);

} // namespace vorma::log
