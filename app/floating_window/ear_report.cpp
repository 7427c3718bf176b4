/*
 * Decodes a report from the ear page into one of three typed alternatives. decode_ear_report()
 * first makes sure it has an object, then reads the tag and hands the other members to small
 * readers. The first problem met ends the decoding and is returned as an error, so a caller gets
 * either a complete report or a message.
 */
#include "app/floating_window/ear_report.h"

#include <string>
#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::floating_window {

namespace {

// Negative and fractional numbers are refused, not converted: -1 would wrap to a huge value and
// 1.5 would lose its fraction.
Result<std::uint64_t> read_seq(const Json& report) {
  VORMA_ASSIGN_OR_RETURN(const Json* seq, json_field(report, "seq"));
  // A page's JSON reader and ours may tell a non-negative integer signed or not.
  const bool whole =
      seq->is_number_unsigned() || (seq->is_number_integer() && seq->get<std::int64_t>() >= 0);
  if (!whole) return invalid_json_type(*seq, "u64");
  return seq->get<std::uint64_t>();
}

Result<double> read_width(const Json& report) {
  VORMA_ASSIGN_OR_RETURN(const Json* width, json_field(report, "width"));
  // Integers are accepted as well, so 120 reads as 120.0.
  if (!width->is_number()) return invalid_json_type(*width, "f64");
  return width->get<double>();
}

Result<agent_window::EarSide> read_anchor(const Json& report) {
  VORMA_ASSIGN_OR_RETURN(const Json* anchor, json_field(report, "anchor"));
  // Checked before get_ref below, which throws when the value is not a string.
  if (!anchor->is_string()) return invalid_json_type(*anchor, "`left` or `right`");
  const auto& name = anchor->get_ref<const std::string&>();
  if (auto side = agent_window::side_from_name(name)) return *side;
  return fail("unknown variant `{}`, expected `left` or `right`", name);
}

} // namespace

Result<EarReport> decode_ear_report(const Json& value) {
  if (!value.is_object()) return invalid_json_type(value, "internally tagged enum EarReport");
  VORMA_ASSIGN_OR_RETURN(const Json* kind, json_field(value, "kind"));
  if (!kind->is_string()) return invalid_json_type(*kind, "variant identifier");
  const auto& name = kind->get_ref<const std::string&>();
  if (name == "wants") {
    EarWants wants;
    // Members are read in this order, so a report lacking both is told about `seq` first.
    VORMA_ASSIGN_OR_RETURN(wants.seq, read_seq(value));
    VORMA_ASSIGN_OR_RETURN(wants.width, read_width(value));
    return wants;
  }
  if (name == "settled") {
    VORMA_ASSIGN_OR_RETURN(std::uint64_t seq, read_seq(value));
    return EarSettled{seq};
  }
  if (name == "anchoring") {
    VORMA_ASSIGN_OR_RETURN(agent_window::EarSide anchor, read_anchor(value));
    return EarAnchoring{anchor};
  }
  return fail("unknown variant `{}`, expected one of `wants`, `settled`, `anchoring`", name);
}

} // namespace vorma::app::floating_window
