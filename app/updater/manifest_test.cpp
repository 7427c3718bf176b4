/*
 * Checks manifest parsing, the choice of a platform entry and endpoint expansion with literal JSON
 * and addresses, without any network. Two of the tests are tables: each row goes through `read`
 * and is compared with a value or with the exact error text, so rewording an error in the code
 * means changing it here as well.
 */
#include "app/updater/manifest.h"

#include <gtest/gtest.h>

#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::updater {
namespace {

// Json::parse throws on malformed text, so the inputs must be well-formed JSON; what is tested is
// the refusal of wrong shapes and values.
Result<UpdateManifest> read(std::string_view text) {
  return update_manifest_from_json(Json::parse(text));
}

// The good rows cover the tolerant side: several leading "v"s, `name` in place of `version`,
// nulls, unknown keys, a date with a fraction and an offset. Each refused row has a single fault,
// so the expected error can't depend on which check runs first.
TEST(UpdateManifest, ReadsTheFieldsItKnows) {
  const struct {
    const char* name;
    const char* json;
    std::string version; // empty: the manifest is refused with `error`
    std::string error;
  } cases[] = {
      {"plain", R"({"version":"1.19.0","url":"https://r.example/i","signature":"c2ln"})", "1.19.0",
       ""},
      {"leading v characters", R"({"version":"vv1.19.0","url":"https://r/i","signature":"s"})",
       "1.19.0", ""},
      {"name for version", R"({"name":"v1.19.0","url":"https://r/i","signature":"s"})", "1.19.0",
       ""},
      {"unknown keys and null optionals",
       R"({"version":"1.2.3","notes":null,"pub_date":null,"extra":[1],"url":"https://r/i",
          "signature":"s"})",
       "1.2.3", ""},
      {"a date", R"({"version":"1.2.3","pub_date":"2025-03-04T09:30:00.5+01:00","url":"https://r/i",
          "signature":"s"})",
       "1.2.3", ""},
      {"platforms without top-level url",
       R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"https://r/i","signature":"s"}}})",
       "1.2.3", ""},
      {"no version", R"({"url":"https://r/i","signature":"s"})", "", "missing field `version`"},
      {"a version that is no version", R"({"version":"1.2","url":"https://r/i","signature":"s"})",
       "",
       "invalid value for `version`: invalid semantic version \"1.2\": expected "
       "major.minor.patch"},
      {"a version that is a number", R"({"version":1,"url":"https://r/i","signature":"s"})", "",
       "invalid type for `version`: expected a string"},
      {"a bad date", R"({"version":"1.2.3","pub_date":"yesterday","url":"https://r/i",
          "signature":"s"})",
       "", "invalid value for `pub_date`: \"yesterday\" is not an RFC 3339 date-time"},
      {"no url", R"({"version":"1.2.3","signature":"s"})", "",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.2.3","url":"https://r/i"})", "",
       "the `signature` field was not set on the updater response"},
      {"a relative url", R"({"version":"1.2.3","url":"/i","signature":"s"})", "",
       "invalid value for `url`: not an absolute URL"},
      {"a platform without signature",
       R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"https://r/i"}}})", "",
       "missing field `signature` for platform `linux-x86_64`"},
      {"not an object", R"(["1.2.3"])", "", "invalid type: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = read(c.json);
    if (c.version.empty()) {
      // An ASSERT leaves the whole test, so the rows after a failing one don't run. It has to come
      // before `error()`, which is meaningful only on a refused manifest.
      ASSERT_FALSE(manifest);
      EXPECT_EQ(manifest.error().message, c.error);
    } else {
      ASSERT_TRUE(manifest) << manifest.error().message;
      EXPECT_EQ(manifest->version.text(), c.version);
    }
  }
}

// "rpm" has no entry of its own in `both`, so it falls back from "linux-x86_64-rpm" to the plain
// key. The top-level form serves whatever kind is asked for. With Windows alone, "unknown" tries
// one key and gets the singular message, while "deb" tries two and gets the plural one with both
// names in the order tried.
TEST(UpdateManifest, ChoosesThePlatformEntryForThisProgram) {
  // The keys here are those of an x86_64 build, where `kUpdateArch` has that value.
  const char* both = R"({"version":"1.2.3","platforms":{
      "linux-x86_64":{"url":"https://r/plain","signature":"a"},
      "linux-x86_64-deb":{"url":"https://r/deb","signature":"b"},
      "windows-x86_64":{"url":"https://r/win","signature":"c"}}})";
  const char* windows_only =
      R"({"version":"1.2.3","platforms":{"windows-x86_64":{"url":"https://r/w","signature":"c"}}})";
  const char* top_level = R"({"version":"1.2.3","url":"https://r/any","signature":"d"})";
  const struct {
    const char* json;
    const char* kind;
    std::string url_or_error;
  } cases[] = {
      {both, "deb", "https://r/deb"},
      {both, "unknown", "https://r/plain"},
      {both, "rpm", "https://r/plain"},
      {top_level, "deb", "https://r/any"},
      {windows_only, "unknown",
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {windows_only, "deb",
       "none of the platforms `linux-x86_64-deb`, `linux-x86_64` were found in the response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " / " + c.kind);
    auto manifest = read(c.json);
    ASSERT_TRUE(manifest);
    auto entry = select_platform_entry(*manifest, c.kind, "test");
    // One column serves both results: the address when an entry was found, else the error text.
    EXPECT_EQ(entry ? entry->url : entry.error().message, c.url_or_error);
  }
}

TEST(UpdateManifest, LogsEachPlatformKeyTried) {
  auto manifest = read(R"({"version":"1.2.3","url":"https://r/any","signature":"d"})");
  // Capturing starts after the manifest is read, so the count below covers the selection alone.
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(select_platform_entry(*manifest, "deb", "test"));
  // "deb" has two keys, but without `platforms` the first pass already returns the top-level pair,
  // so the plain "linux-x86_64" is never logged.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message, "Searching for updater target 'linux-x86_64-deb' in release "
                                     "data");
}

// `target` occurs twice and both places must be filled, while `bundle_type` is written in the
// encoded form; the two spellings may be mixed in one address.
TEST(ExpandEndpoint, FillsInTheVariablesEncodedFormsFirst) {
  EXPECT_EQ(expand_endpoint("https://r.example/{{target}}/{{arch}}/{{current_version}}.json"
                            "?b=%7B%7Bbundle_type%7D%7D&t={{target}}",
                            "1.18.0", "deb"),
            "https://r.example/linux/x86_64/1.18.0.json?b=deb&t=linux");
  // An address without variables comes back unchanged, whatever the version and kind.
  EXPECT_EQ(expand_endpoint("https://r.example/latest-linux.json", "1.18.0", "unknown"),
            "https://r.example/latest-linux.json");
}

} // namespace
} // namespace vorma::app::updater
