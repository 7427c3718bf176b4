#include "platform/shell/assets.h"

#include <array>
#include <latch>
#include <thread>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::shell {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Owns the compressed bytes the entries point into, as the generated table does.
class AssetTableTest : public ::testing::Test {
protected:
  struct File {
    std::string path;
    std::string mime;
    std::string body;
  };

  void build(std::vector<File> files) {
    files_ = std::move(files);
    blobs_.clear();
    entries_.clear();
    for (const auto& f : files_)
      blobs_.push_back(compress(f.body));
    for (std::size_t i = 0; i < files_.size(); ++i)
      entries_.push_back({files_[i].path, files_[i].mime, blobs_[i], files_[i].body.size()});
    table_ = std::make_unique<AssetTable>(entries_);
  }

  std::vector<File> files_;
  std::vector<std::vector<unsigned char>> blobs_;
  std::vector<AssetEntry> entries_;
  std::unique_ptr<AssetTable> table_;
};

std::string binary_body() {
  std::string s;
  for (int i = 0; i < 70000; ++i)
    s.push_back(static_cast<char>((i * 7919) % 256));
  return s;
}

TEST_F(AssetTableTest, InflatesEveryEntryToItsOriginalBytes) {
  build({{"/index.html", "text/html", "<!doctype html><div id=root></div>"},
         {"/assets/index-a1.js", "text/javascript", std::string(200000, 'x') + "end"},
         {"/assets/blob.wasm", "application/wasm", binary_body()},
         {"/empty.txt", "text/plain", ""}});
  for (const auto& f : files_) {
    SCOPED_TRACE(f.path);
    auto asset = table_->find(f.path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->mime, f.mime);
    ASSERT_NE(asset->body, nullptr);
    EXPECT_EQ(*asset->body, f.body);
  }
  EXPECT_EQ(table_->paths(), (std::vector<std::string_view>{"/index.html", "/assets/index-a1.js",
                                                            "/assets/blob.wasm", "/empty.txt"}));
}

TEST_F(AssetTableTest, ResolvesRequestPaths) {
  build({{"/index.html", "text/html", "page"}, {"/assets/app.css", "text/css", "body{}"}});
  struct Case {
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
    auto asset = table_->find(c.request);
    ASSERT_EQ(asset.has_value(), c.body.has_value());
    if (asset) {
      EXPECT_EQ(*asset->body, *c.body);
    }
  }
}

TEST_F(AssetTableTest, KeepsOneInflatedBodyPerEntry) {
  build({{"/index.html", "text/html", "page"}});
  auto first = table_->find("/index.html");
  auto second = table_->find("/");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body.get(), second->body.get());
}

TEST_F(AssetTableTest, ConcurrentFirstUseInflatesOnceAndAgrees) {
  build({{"/index.html", "text/html", std::string(100000, 'p')},
         {"/assets/big.js", "text/javascript", binary_body()}});
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::array<std::optional<Asset>, kThreads> seen;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = table_->find(i % 2 ? "/assets/big.js" : "/");
    });
  }
  threads.clear();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(seen[i].has_value());
    const auto& want = seen[i % 2];
    EXPECT_EQ(seen[i]->body.get(), want->body.get()) << "thread " << i;
  }
  EXPECT_EQ(*seen[0]->body, files_[0].body);
  EXPECT_EQ(*seen[1]->body, files_[1].body);
}

TEST_F(AssetTableTest, DamagedEntryIsMissingAndLogged) {
  build({{"/index.html", "text/html", "page"}, {"/long.txt", "text/plain", "twelve bytes"}});
  std::vector<AssetEntry> damaged = entries_;
  const std::array<unsigned char, 4> garbage{0xff, 0x00, 0x13, 0x37};
  damaged[0].compressed = garbage;
  damaged[1].size = 5; // the stream inflates to more than the table promises
  AssetTable table(damaged);
  testing::LogCapture logs;
  EXPECT_FALSE(table.find("/").has_value());
  EXPECT_FALSE(table.find("/long.txt").has_value());
  EXPECT_TRUE(logs.contains("[shell] Embedded asset /index.html is damaged"));
}

} // namespace
} // namespace vorma::shell
