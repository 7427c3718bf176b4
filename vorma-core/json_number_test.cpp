#include "vorma-core/json_number.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

TEST(WholeNumberAsInteger, WholeFloatsBecomeTheirIntegersAndTheRestStays) {
  struct Case {
    const char* text;
    const char* read; // the value's compact text after the conversion
    Json::value_t type;
  };
  const Case cases[] = {
      {"1000.0", "1000", Json::value_t::number_unsigned},
      {"-0.0", "0", Json::value_t::number_unsigned},
      {"0.0", "0", Json::value_t::number_unsigned},
      {"-4.0", "-4", Json::value_t::number_integer},
      {"1e3", "1000", Json::value_t::number_unsigned},
      // The largest doubles below 2^64 and from -2^63 still fit.
      {"18446744073709549568.0", "18446744073709549568", Json::value_t::number_unsigned},
      {"-9223372036854775808.0", "-9223372036854775808", Json::value_t::number_integer},
      // A fraction, and whole floats no 64-bit integer holds, stay floats.
      {"1.5", "1.5", Json::value_t::number_float},
      {"-0.5", "-0.5", Json::value_t::number_float},
      {"18446744073709551616.0", "1.8446744073709552e+19", Json::value_t::number_float},
      {"-9223372036854777856.0", "-9.223372036854778e+18", Json::value_t::number_float},
      {"1e300", "1e+300", Json::value_t::number_float},
      // Integers and other values pass as they are.
      {"7", "7", Json::value_t::number_unsigned},
      {"-7", "-7", Json::value_t::number_integer},
      {"\"10\"", "\"10\"", Json::value_t::string},
      {"null", "null", Json::value_t::null},
  };
  for (const Case& c : cases) {
    const Json read = whole_number_as_integer(Json::parse(c.text));
    EXPECT_EQ(read.dump(), c.read) << c.text;
    EXPECT_EQ(read.type(), c.type) << c.text;
  }
}

} // namespace
} // namespace vorma
