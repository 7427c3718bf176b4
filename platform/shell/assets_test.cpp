/*
 * Tests the asset table, the policy building and the media folder check. The table tests compress
 * their own files through build, then read them back with find or serve_asset and compare bodies,
 * types and policies with what went in. Inflation happens on the first find, so the tests on
 * sharing, threads and damage all act before or during that first call. The media test works on a
 * real directory tree, since the check resolves links on disk.
 */
#include "platform/shell/assets.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shell/testing/compressed_assets.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::shell {
namespace {

// Owns the compressed bytes the entries point into, as the generated table does.
class AssetTableTest : public ::testing::Test {
protected:
  // Has to run before files() or table(), which dereference assets_. Callers keep the hash arrays
  // alive for the whole test, because the table stores only spans of them.
  void build(std::vector<testing::CompressedAssets::File> files,
             std::span<const std::string_view> script_hashes = {},
             std::span<const PageScriptHashes> page_hashes = {}) {
    assets_.emplace(std::move(files), script_hashes, page_hashes);
    ASSERT_TRUE(assets_->ok());
  }
  const std::vector<testing::CompressedAssets::File>& files() const { return assets_->files(); }
  const AssetTable& table() const { return assets_->table(); }

  std::optional<testing::CompressedAssets> assets_;
};

// 70000 bytes in a fixed pattern. As 7919 is odd, each run of 256 steps passes through every byte
// value once, zero included; the sequence starts 0, 239, 222. A body cut at a NUL or altered as
// text would show.
std::string binary_body() {
  std::string s;
  for (int i = 0; i < 70000; ++i)
    s.push_back(static_cast<char>((i * 7919) % 256));
  return s;
}

// The bodies cover a short text, a long run that compresses very well, binary data and the empty
// file, which inflate handles without the decoder.
TEST_F(AssetTableTest, InflatesEveryEntryToItsOriginalBytes) {
  build({{"/index.html", "text/html", "<!doctype html><div id=root></div>"},
         {"/assets/index-a1.js", "text/javascript", std::string(200000, 'x') + "end"},
         {"/assets/blob.wasm", "application/wasm", binary_body()},
         {"/empty.txt", "text/plain", ""}});
  for (const auto& f : files()) {
    SCOPED_TRACE(f.path);
    auto asset = table().find(f.path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->mime, f.mime);
    ASSERT_NE(asset->body, nullptr);
    EXPECT_EQ(*asset->body, f.body);
  }
  // paths follows the order of the entries, not that of the hash index.
  EXPECT_EQ(table().paths(), (std::vector<std::string_view>{"/index.html", "/assets/index-a1.js",
                                                            "/assets/blob.wasm", "/empty.txt"}));
}

TEST_F(AssetTableTest, ResolvesRequestPaths) {
  build({{"/index.html", "text/html", "page"}, {"/assets/app.css", "text/css", "body{}"}});
  struct Case {
    // No value means that the request must find nothing.
    std::string_view request;
    std::optional<std::string_view> body;
  };
  const std::array cases{
      Case{"/", "page"},
      Case{"/?token=abc", "page"},
      Case{"/index.html", "page"},
      Case{"/index.html?window=agent&label=agent", "page"},
      Case{"/assets/app.css?v=2", "body{}"},
      Case{"/assets/app.css#x", "body{}"},
      Case{"index.html", std::nullopt}, // paths are exact, with their leading "/"
      Case{"/assets/missing.js", std::nullopt},
      Case{"/assets/", std::nullopt},
      Case{"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto asset = table().find(c.request);
    // Once both sides agree on having a value, c.body can be dereferenced whenever asset can.
    ASSERT_EQ(asset.has_value(), c.body.has_value());
    if (asset) {
      EXPECT_EQ(*asset->body, *c.body);
    }
  }
}

TEST_F(AssetTableTest, KeepsOneInflatedBodyPerEntry) {
  build({{"/index.html", "text/html", "page"}});
  auto first = table().find("/index.html");
  auto second = table().find("/");
  ASSERT_TRUE(first && second);
  // Compares addresses, not text: two separate inflations would have equal contents and still fail
  // here. The two requests also show that "/" and "/index.html" share one slot.
  EXPECT_EQ(first->body.get(), second->body.get());
}

TEST_F(AssetTableTest, ConcurrentFirstUseInflatesOnceAndAgrees) {
  build({{"/index.html", "text/html", std::string(100000, 'p')},
         {"/assets/big.js", "text/javascript", binary_body()}});
  constexpr int kThreads = 16;
  // Holds the threads back until all 16 have arrived, so that their first finds overlap as much as
  // possible.
  std::latch start(kThreads);
  std::array<std::optional<Asset>, kThreads> seen;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Even threads ask for the page and odd ones for the script, eight for each. A thread writes
      // only its own element of seen, so the array needs no lock.
      seen[i] = table().find(i % 2 ? "/assets/big.js" : "/");
    });
  }
  // Destroying the jthreads joins them, so the writes to seen are finished before the checks read
  // it.
  threads.clear();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(seen[i].has_value());
    // Threads 0 and 1 hold the reference results for the two files; thread 7, for example, must
    // share its body with thread 1.
    const auto& want = seen[i % 2];
    EXPECT_EQ(seen[i]->body.get(), want->body.get()) << "thread " << i;
  }
  EXPECT_EQ(*seen[0]->body, files()[0].body);
  EXPECT_EQ(*seen[1]->body, files()[1].body);
}

TEST_F(AssetTableTest, DamagedEntryIsMissingAndLogged) {
  build({{"/index.html", "text/html", "page"}, {"/long.txt", "text/plain", "twelve bytes"}});
  // A copy, so the changes below do not touch the fixture's own entries. The copied views still
  // point into assets_, which therefore has to stay alive.
  std::vector<AssetEntry> damaged(assets_->entries().begin(), assets_->entries().end());
  const std::array<unsigned char, 4> garbage{0xff, 0x00, 0x13, 0x37};
  // The entry only views these bytes, so the array is declared before the table and outlives it.
  damaged[0].compressed = garbage;
  damaged[1].size = 5; // the stream inflates to more than the table promises
  AssetTable table(damaged);
  // Started before the first find, because the constructor inflates nothing and damage is logged
  // only when a file is asked for.
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(table.find("/").has_value());
  EXPECT_FALSE(table.find("/long.txt").has_value());
  EXPECT_TRUE(logs.contains("[shell] Embedded asset /index.html is damaged"));
}

TEST(PolicySources, AppendToTheirDirectiveOrAddIt) {
  const std::string_view two[] = {"'sha256-a'", "'sha256-b'"};
  struct Case {
    std::string_view policy, directive;
    std::span<const std::string_view> sources;
    std::string_view want;
  };
  // The cases extend a directive in the middle of a policy, tell apart names with a common start,
  // add a directive that is lacking, and leave the policy alone when there are no sources.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self'", "script-src", two,
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'"},
      // A directive whose name only starts the same is another directive.
      {"script-src-elem 'self'; script-src 'self'", "script-src", two,
       "script-src-elem 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
      {"default-src 'self'", "style-src", two,
       "default-src 'self'; style-src 'sha256-a' 'sha256-b'"},
      {"default-src 'self'; script-src 'self'",
       "script-src",
       {},
       "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(add_policy_sources(c.policy, c.directive, c.sources), c.want);
  }
}

constexpr std::string_view kBase =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'";

TEST_F(AssetTableTest, EveryServedFileCarriesTheScriptHashSources) {
  static constexpr std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  static constexpr std::string_view inline_index[] = {"'sha256-III='"};
  static const PageScriptHashes pages[] = {{"/index.html", inline_index}, {"/overlay.html", {}}};
  build({{"/index.html", "text/html", "<div id=root></div>"},
         {"/overlay.html", "text/html", "<div></div>"},
         {"/assets/a.js", "text/javascript", "1"}},
        hashes, pages);
  // The query string is dropped in both the file lookup and the page hash lookup; otherwise the
  // page's own hash would be absent from the policy.
  auto index = serve_asset(table(), "/?window=agent", kBase);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-III='; "
            "style-src 'self' 'unsafe-inline'; object-src 'none'");
  EXPECT_EQ(*index->body, "<div id=root></div>");
  // Listed with an empty set of inline hashes, so only the table's two hashes are added.
  auto overlay = serve_asset(table(), "/overlay.html", kBase);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
            "style-src 'self' 'unsafe-inline'; object-src 'none'");
  auto script = serve_asset(table(), "/assets/a.js", kBase);
  ASSERT_TRUE(script);
  // A file with no page entry gets the same policy as a page whose entry is empty.
  EXPECT_EQ(script->content_security_policy, overlay->content_security_policy);
  EXPECT_FALSE(serve_asset(table(), "/assets/missing.js", kBase));
  // No policy configured: none is invented.
  EXPECT_EQ(serve_asset(table(), "/", "")->content_security_policy, "");
}

TEST_F(AssetTableTest, StyleNoncePlaceholderGetsAFreshNoncePerServe) {
  // The placeholder stands both in the attribute and in the text, so replacing just the first
  // occurrence would fail the body check.
  const std::string page = std::string("<style nonce=\"") + std::string(kStyleNoncePlaceholder) +
                           "\">html{cursor:crosshair}</style><p>" +
                           std::string(kStyleNoncePlaceholder) + "</p>";
  build({{"/overlay.html", "text/html", page},
         {"/assets/a.js", "text/javascript", std::string(kStyleNoncePlaceholder)}});
  // The prefix 'nonce- is 7 characters long with its opening quote, and the search for the closing
  // quote starts one past the opening one. In "style-src 'nonce-abc'" the quotes are at 10 and 20,
  // so 20 - 10 - 7 = 3 characters are taken: abc.
  auto nonce_of = [](const std::string& policy) {
    const auto at = policy.find("'nonce-");
    EXPECT_NE(at, std::string::npos) << policy;
    if (at == std::string::npos) return std::string();
    return policy.substr(at + 7, policy.find('\'', at + 1) - at - 7);
  };
  auto first = serve_asset(table(), "/overlay.html?captureId=c1&monitorId=0", kBase);
  auto second = serve_asset(table(), "/overlay.html", kBase);
  ASSERT_TRUE(first && second);
  const std::string nonce = nonce_of(first->content_security_policy);
  EXPECT_EQ(nonce.size(), 24u); // 16 bytes in Base64
  // The closing quote and semicolon in the expected text show that the nonce is the last source of
  // style-src and that the next directive is still separated from it.
  EXPECT_NE(first->content_security_policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                                                "';"),
            std::string::npos);
  EXPECT_EQ(*first->body,
            "<style nonce=\"" + nonce + "\">html{cursor:crosshair}</style><p>" + nonce + "</p>");
  EXPECT_NE(nonce_of(second->content_security_policy), nonce);
  EXPECT_EQ(second->body->find(kStyleNoncePlaceholder), std::string::npos);
  // The table's own copy keeps its placeholder for the next serve.
  EXPECT_EQ(*table().find("/overlay.html")->body, page);
  // Only pages are rewritten.
  auto script = serve_asset(table(), "/assets/a.js", kBase);
  EXPECT_EQ(*script->body, kStyleNoncePlaceholder);
  EXPECT_EQ(script->content_security_policy.find("nonce-"), std::string::npos);
}

TEST(MediaScope, OnlyFilesInsideTheMediaFolderAreServed) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path root =
      fs::temp_directory_path() / ("vorma-media-scope-" + std::to_string(::getpid()));
  // Clears what an interrupted run with the same process id may have left.
  fs::remove_all(root);
  fs::create_directories(root / "media" / "meeting");
  fs::create_directories(root / "media2");
  auto write = [](const fs::path& path) { std::ofstream(path) << "x"; };
  write(root / "media" / "meeting" / "shot.png");
  write(root / "media2" / "shot.png");
  write(root / "outside.png");
  // The link's own path is inside the media folder and its target is not, so a check on the
  // unresolved path would let it through.
  fs::create_symlink(root / "outside.png", root / "media" / "link.png");
  const fs::path media = root / "media";
  struct Case {
    std::string request;
    bool served;
  };
  const Case cases[] = {
      {(media / "meeting" / "shot.png").string(), true},
      {(media / "meeting" / ".." / "meeting" / "shot.png").string(), true},
      {(root / "outside.png").string(), false},
      {(media / ".." / "outside.png").string(), false},
      {(root / "media2" / "shot.png").string(), false}, // a sibling that shares the prefix
      {(media / "link.png").string(), false},           // a link that leads out
      {(media / "meeting").string(), false},            // a folder is no file
      {media.string(), false},
      {(media / "missing.png").string(), false},
      {"media/meeting/shot.png", false}, // relative
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Checks only whether a path comes back, since the returned path is the resolved one and may
    // be spelled differently from the request.
    EXPECT_EQ(media_file_in_scope(media, c.request).has_value(), c.served);
  }
  // An empty folder is refused before any path is resolved, so an unset media folder serves
  // nothing, even for a file that exists.
  EXPECT_FALSE(media_file_in_scope("", (media / "meeting" / "shot.png").string()));
  fs::remove_all(root);
}

} // namespace
} // namespace vorma::shell
