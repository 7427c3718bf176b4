// Text recognition with tesseract's LSTM engine on the installed language data.
// The library is opened at the first recogniser, not linked: with leptonica
// and their image libraries it is some twenty shared objects that every start
// of the program would otherwise map and resolve.
#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/screen/screen.h"
#include "vorma-core/shared_library.h"

namespace vorma::screen {

namespace {

// Tesseract rejects images this small, and no glyph fits in them.
constexpr std::uint32_t min_side = 4;

// Language names are file names under tesseract's data folder ("eng",
// "eng+deu"): anything else could name a file outside it.
bool valid_language(const std::string& language) {
  return !language.empty() && std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+';
  });
}

// By division, so that no size can overflow the check.
bool size_matches(const RgbaImage& image) {
  const std::size_t bytes = image.pixels.size();
  if (image.width == 0 || image.height == 0) return bytes == 0;
  if (bytes % 4 != 0) return false;
  const std::size_t count = bytes / 4;
  return count % image.width == 0 && count / image.width == image.height;
}

// Luminance of each pixel laid over white: a transparent background (common in
// pasted images) reads as paper rather than black.
std::vector<std::uint8_t> grey_on_white(const RgbaImage& image) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(image.width) * image.height);
  const std::uint8_t* p = image.pixels.data();
  for (auto& out : grey) {
    const std::uint32_t luma = (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
    const std::uint32_t alpha = p[3];
    out = static_cast<std::uint8_t>((luma * alpha + 255u * (255u - alpha) + 127u) / 255u);
    p += 4;
  }
  return grey;
}

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// The functions of tesseract's C interface that we call.
#define VORMA_TESSERACT_FUNCTIONS(X)                                                               \
  X(TessBaseAPICreate)                                                                             \
  X(TessBaseAPIDelete)                                                                             \
  X(TessBaseAPIInit2)                                                                              \
  X(TessBaseAPIEnd)                                                                                \
  X(TessBaseAPISetVariable)                                                                        \
  X(TessBaseAPISetImage)                                                                           \
  X(TessBaseAPISetSourceResolution)                                                                \
  X(TessBaseAPIRecognize)                                                                          \
  X(TessBaseAPIGetUTF8Text)                                                                        \
  X(TessBaseAPIClear)                                                                              \
  X(TessDeleteText)

struct TesseractLibrary {
  SharedLibrary library;
#define VORMA_TESSERACT_SLOT(name) decltype(&::name) name = nullptr;
  VORMA_TESSERACT_FUNCTIONS(VORMA_TESSERACT_SLOT)
#undef VORMA_TESSERACT_SLOT
};

Result<TesseractLibrary> load_tesseract() {
  VORMA_ASSIGN_OR_RETURN(
      SharedLibrary library,
      SharedLibrary::open("libtesseract.so." + std::to_string(TESSERACT_MAJOR_VERSION)));
  TesseractLibrary loaded{std::move(library)};
#define VORMA_TESSERACT_BIND(name)                                                                 \
  VORMA_ASSIGN_OR_RETURN(loaded.name, loaded.library.function<decltype(::name)>(#name));
  VORMA_TESSERACT_FUNCTIONS(VORMA_TESSERACT_BIND)
#undef VORMA_TESSERACT_BIND
  return loaded;
}

// Loaded by the first recogniser and kept for the run (engines point into
// it); a library missing then stays missing.
Result<const TesseractLibrary*> tesseract_library() {
  static const Result<TesseractLibrary>* const loaded =
      new Result<TesseractLibrary>(load_tesseract());
  VORMA_TRY(*loaded);
  return &**loaded;
}

// One engine; deleted with its recogniser.
struct EngineDeleter {
  const TesseractLibrary* tess;
  void operator()(TessBaseAPI* api) const {
    tess->TessBaseAPIEnd(api);
    tess->TessBaseAPIDelete(api);
  }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

class TesseractRecognizer final : public TextRecognizer {
public:
  explicit TesseractRecognizer(Engine api) : api_(std::move(api)) {}

  Result<std::string> recognise(const RgbaImage& image) override {
    if (!size_matches(image)) {
      return fail("Failed to recognise text: the image has {} bytes for {}x{} pixels",
                  image.pixels.size(), image.width, image.height);
    }
    if (image.width < min_side || image.height < min_side) return std::string();
    if (image.width > INT_MAX || image.height > INT_MAX)
      return fail("Failed to recognise text: the image of {}x{} pixels is too large", image.width,
                  image.height);
    const auto grey = grey_on_white(image);
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);

    // One engine, not safe to share between threads.
    std::lock_guard lock(mutex_);
    const TesseractLibrary& tess = *api_.get_deleter().tess;
    tess.TessBaseAPISetImage(api_.get(), grey.data(), width, height, 1, width);
    // Screen content: tell the engine so instead of letting it guess.
    tess.TessBaseAPISetSourceResolution(api_.get(), screen_dpi);
    const int status = tess.TessBaseAPIRecognize(api_.get(), nullptr);
    char* text = status == 0 ? tess.TessBaseAPIGetUTF8Text(api_.get()) : nullptr;
    std::string read = text != nullptr ? text : "";
    tess.TessDeleteText(text);
    tess.TessBaseAPIClear(api_.get());
    if (status != 0 || text == nullptr)
      return fail("Failed to recognise text: tesseract could not read the image");
    return trim(std::move(read));
  }

private:
  static constexpr int screen_dpi = 96;
  std::mutex mutex_;
  Engine api_;
};

} // namespace

Result<std::unique_ptr<TextRecognizer>> tesseract_recognizer(std::string language) {
  if (!valid_language(language))
    return fail("Failed to start text recognition: '{}' is not a language name", language);
  const auto tess = tesseract_library();
  if (!tess) return fail("Failed to start text recognition: {}", tess.error().message);
  Engine api((*tess)->TessBaseAPICreate(), EngineDeleter{*tess});
  if (!api) return fail("Failed to start text recognition: tesseract made no engine");
  if ((*tess)->TessBaseAPIInit2(api.get(), nullptr, language.c_str(), tesseract::OEM_DEFAULT) != 0)
    return fail("Failed to start text recognition: no tesseract data for '{}' is installed",
                language);
  // Its progress and resolution notes would otherwise go to our stderr.
  (*tess)->TessBaseAPISetVariable(api.get(), "debug_file", "/dev/null");
  return std::make_unique<TesseractRecognizer>(std::move(api));
}

} // namespace vorma::screen
