#include "platform/shell/embed/script_hashes.h"

#include <gtest/gtest.h>

namespace vorma::embed {
namespace {

// Digests checked against `openssl dgst -sha256 -binary | base64`.
TEST(ScriptHashes, SourceIsTheBase64Sha256OfTheBytesInQuotes) {
  struct Case {
    std::string_view bytes;
    std::string_view source;
  };
  const Case cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"alert(1)", "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string source = hash_source(c.bytes);
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(source.size(), 53u);
  }
  // One changed byte is a different source: the policy refuses an edited script.
  EXPECT_NE(hash_source("alert(1)"), hash_source("alert(2)"));
}

TEST(ScriptHashes, InlineScriptsAreHashedAndExternalOnesSkipped) {
  const std::string_view page = R"(<!doctype html><html><head>
<script type="module" crossorigin src="/assets/index-JB6EPuga.js"></script>
<SCRIPT>alert(1)</SCRIPT>
<script data-src="x">window.a=1</script>
<scripts>not a script</scripts>
</head><body><div id="root"></div></body></html>)";
  const auto sources = inline_script_sources(page);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0], hash_source("alert(1)"));
  EXPECT_EQ(sources[1], hash_source("window.a=1"));
  EXPECT_TRUE(inline_script_sources(R"(<link rel="stylesheet" href="/a.css"><div></div>)").empty());
}

TEST(ScriptHashes, SourcesSortInByteOrderWithoutRepeats) {
  std::vector<std::string> sources = {"'sha256-b'", "'sha256-B'", "'sha256-+'", "'sha256-b'"};
  sort_sources(sources);
  EXPECT_EQ(sources, (std::vector<std::string>{"'sha256-+'", "'sha256-B'", "'sha256-b'"}));
}

} // namespace
} // namespace vorma::embed
