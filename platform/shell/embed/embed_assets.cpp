// Build-time tool: packs the front end's built files into sources the program
// links, so the pages ship inside the binary.
//
//   embed_assets <dist dir> <output dir>
//
// Writes <output dir>/blobs/<n>.br (each file brotli-compressed),
// <output dir>/assets_blob.s (one .incbin per blob, in .rodata) and
// <output dir>/assets_table.cpp (the AssetEntry table, the scripts' hash
// sources and embedded_assets()). The hash sources are computed here from the
// built bytes, so a rebuilt front end always ships a policy that matches it.
// Outputs whose text is unchanged are left untouched, so an unchanged front end
// rebuilds nothing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "platform/shell/embed/script_hashes.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string url_path; // "/assets/index-3f2a.js"
  fs::path source;
  std::string_view mime;
  std::size_t size = 0;
  std::string compressed;
  std::vector<std::string> inline_sources; // pages only
};

std::string_view mime_for(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},    {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},      {".webp", "image/webp"},
      {".gif", "image/gif"},         {".ico", "image/x-icon"},     {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},         {".json", "application/json"},
      {".wasm", "application/wasm"}, {".map", "application/json"}, {".txt", "text/plain"},
  };
  for (const auto& [e, mime] : kTypes)
    if (ext == e) return mime;
  return "application/octet-stream";
}

bool is_text(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Small files get the densest setting; big bundles a cheaper one that still
// compresses well, so a front-end change rebuilds in well under a second.
std::string compress(const std::string& data, std::string_view mime) {
  const int quality = data.size() <= 64 * 1024 ? 11 : 9;
  const BrotliEncoderMode mode = is_text(mime)               ? BROTLI_MODE_TEXT
                                 : mime.starts_with("font/") ? BROTLI_MODE_FONT
                                                             : BROTLI_MODE_GENERIC;
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed to compress a file");
  out.resize(size);
  return out;
}

// Writes `text` unless the file already holds exactly that.
void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == text.size() && read_all(path) == text)
    return;
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// A C++ string literal (octal escapes cannot swallow the next character).
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// An assembler string: the path of a blob in the build tree.
std::string asm_literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::uint64_t fnv1a(std::string_view data) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : data)
    h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::vector<File> collect(const fs::path& dist) {
  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    File f;
    f.source = item.path();
    f.url_path = "/" + fs::relative(item.path(), dist).generic_string();
    f.mime = mime_for(item.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.url_path < b.url_path; });
  return files;
}

std::string assembler(const std::vector<File>& files, const fs::path& blobs) {
  std::ostringstream s;
  s << "/* Generated by embed_assets: the front end's compressed files. */\n"
    << "  .section .rodata\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string sym = "vorma_asset_" + std::to_string(i);
    // The digest makes this file change whenever a blob does, so the
    // assembler reruns even though it cannot see the .incbin dependency.
    s << "/* " << files[i].url_path << " fnv1a=" << std::hex << fnv1a(files[i].compressed)
      << std::dec << " */\n"
      << "  .globl " << sym << "\n  .hidden " << sym << "\n  .type " << sym << ", @object\n"
      << "  .balign 16\n"
      << sym << ":\n  .incbin " << asm_literal((blobs / (std::to_string(i) + ".br")).string())
      << "\n"
      << "  .size " << sym << ", . - " << sym << "\n";
  }
  s << "  .section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

// `const std::string_view name[] = {...};`, or nothing for an empty list
// (C++ has no empty arrays); `span_of` names the matching span expression.
std::string source_array(std::string_view name, const std::vector<std::string>& sources) {
  if (sources.empty()) return {};
  std::string out = "const std::string_view " + std::string(name) + "[] = {\n";
  for (const auto& source : sources)
    out += "    " + cpp_literal(source) + ",\n";
  return out + "};\n";
}

std::string span_of(std::string_view name, const std::vector<std::string>& sources) {
  return sources.empty() ? "std::span<const std::string_view>()"
                         : "std::span<const std::string_view>(" + std::string(name) + ")";
}

std::string table_source(const std::vector<File>& files,
                         const std::vector<std::string>& script_sources) {
  std::ostringstream s;
  s << "// Generated by embed_assets from the front end's build; do not edit.\n"
    << "#include \"platform/shell/assets.h\"\n\n";
  if (!files.empty()) {
    s << "extern \"C\" {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      s << "extern const unsigned char vorma_asset_" << i << "[];\n";
    s << "}\n\n";
  }
  s << "namespace {\n";
  if (!files.empty()) {
    s << "const vorma::shell::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      s << "    {" << cpp_literal(f.url_path) << ", " << cpp_literal(f.mime) << ", {vorma_asset_"
        << i << ", " << f.compressed.size() << "u}, " << f.size << "u},\n";
    }
    s << "};\n";
  }
  s << "// Every script's hash source, sorted by text.\n"
    << source_array("kScriptHashes", script_sources);
  std::vector<std::pair<std::string, std::string>> pages; // path, span expression
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].mime != "text/html") continue;
    const std::string name = "kPageInline" + std::to_string(i);
    s << source_array(name, files[i].inline_sources);
    pages.emplace_back(files[i].url_path, span_of(name, files[i].inline_sources));
  }
  if (!pages.empty()) {
    s << "// Each page's inline-script hash sources.\n"
      << "const vorma::shell::PageScriptHashes kPageHashes[] = {\n";
    for (const auto& [path, span] : pages)
      s << "    {" << cpp_literal(path) << ", " << span << "},\n";
    s << "};\n";
  }
  s << "}  // namespace\n\n"
    << "const vorma::shell::AssetTable* vorma::shell::embedded_assets() {\n"
    << "  static const AssetTable table{std::span<const AssetEntry>("
    << (files.empty() ? "" : "kEntries") << "), " << span_of("kScriptHashes", script_sources)
    << ", std::span<const PageScriptHashes>(" << (pages.empty() ? "" : "kPageHashes") << ")};\n"
    << "  return &table;\n"
    << "}\n";
  return s.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <dist dir> <output dir>\n");
    return 2;
  }
  try {
    const fs::path dist = fs::absolute(argv[1]);
    const fs::path out = fs::absolute(argv[2]);
    if (!fs::is_regular_file(dist / "index.html")) {
      std::fprintf(stderr, "embed_assets: %s has no index.html: run `npm run build` in frontend\n",
                   dist.string().c_str());
      return 1;
    }
    const fs::path blobs = out / "blobs";
    fs::create_directories(blobs);

    std::vector<File> files = collect(dist);
    std::vector<std::string> script_sources;
    std::size_t raw = 0, packed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string data = read_all(files[i].source);
      if (files[i].mime == "text/javascript")
        script_sources.push_back(vorma::embed::hash_source(data));
      if (files[i].mime == "text/html")
        files[i].inline_sources = vorma::embed::inline_script_sources(data);
      files[i].size = data.size();
      files[i].compressed = compress(data, files[i].mime);
      write_if_changed(blobs / (std::to_string(i) + ".br"), files[i].compressed);
      raw += data.size();
      packed += files[i].compressed.size();
    }
    // Blobs of files that went away.
    std::vector<fs::path> stale;
    for (const auto& item : fs::directory_iterator(blobs)) {
      const std::string stem = item.path().stem().string();
      const bool numeric = !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
      if (!numeric || item.path().extension() != ".br" || std::stoull(stem) >= files.size())
        stale.push_back(item.path());
    }
    for (const auto& path : stale)
      fs::remove(path);
    write_if_changed(out / "assets_blob.s", assembler(files, blobs));
    vorma::embed::sort_sources(script_sources);
    write_if_changed(out / "assets_table.cpp", table_source(files, script_sources));
    std::printf("embed_assets: %zu files (%zu scripts), %zu bytes -> %zu bytes\n", files.size(),
                script_sources.size(), raw, packed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.what());
    return 1;
  }
}
