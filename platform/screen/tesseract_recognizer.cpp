// Text recognition with tesseract's LSTM engine on the installed language data.
#include <tesseract/baseapi.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/screen/screen.h"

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

class TesseractRecognizer final : public TextRecognizer {
public:
  explicit TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api)
      : api_(std::move(api)) {}
  ~TesseractRecognizer() override { api_->End(); }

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
    api_->SetImage(grey.data(), width, height, 1, width);
    // Screen content: tell the engine so instead of letting it guess.
    api_->SetSourceResolution(screen_dpi);
    const int status = api_->Recognize(nullptr);
    std::unique_ptr<char[]> text(status == 0 ? api_->GetUTF8Text() : nullptr);
    api_->Clear();
    if (status != 0 || !text)
      return fail("Failed to recognise text: tesseract could not read the image");
    return trim(text.get());
  }

private:
  static constexpr int screen_dpi = 96;
  std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

} // namespace

Result<std::unique_ptr<TextRecognizer>> tesseract_recognizer(std::string language) {
  if (!valid_language(language))
    return fail("Failed to start text recognition: '{}' is not a language name", language);
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, language.c_str(), tesseract::OEM_DEFAULT) != 0) {
    api->End();
    return fail("Failed to start text recognition: no tesseract data for '{}' is installed",
                language);
  }
  // Its progress and resolution notes would otherwise go to our stderr.
  api->SetVariable("debug_file", "/dev/null");
  return std::make_unique<TesseractRecognizer>(std::move(api));
}

} // namespace vorma::screen
