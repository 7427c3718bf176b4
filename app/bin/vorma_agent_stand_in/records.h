// What the stand-in writes down about one start, for the test to read: each
// start gets the next free folder "run-1", "run-2", … inside the records
// folder; with no records folder nothing is written.
//
//   Records records = Records::open(folder);
//   records.write("cwd.txt", cwd);
//   records.append("stdin.txt", line);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorma::stand_in {

class Records {
public:
  // A new "run-N" folder inside `folder` (made when missing); none: no records.
  static Records open(const std::optional<std::filesystem::path>& folder);

  void write(std::string_view name, std::string_view text) const;
  // Appends and flushes at once, so a run ended by a kill keeps what it read.
  void append(std::string_view name, std::string_view text) const;
  const std::optional<std::filesystem::path>& folder() const { return run_; }

private:
  std::optional<std::filesystem::path> run_;
};

} // namespace vorma::stand_in
