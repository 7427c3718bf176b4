/*
 * Writes RGBA images as PNG and turns five pasted formats back into RGBA. decode_pasted_image
 * checks the encoded size, picks a decoder by the leading bytes, and that decoder reads the
 * dimensions and tests them against the pixel limit before it allocates the pixel buffer. Every
 * decoder yields tightly packed rows, top row first, four bytes per pixel. The PNG writer and the
 * JPEG reader leave the C library through longjmp, so the functions that call setjmp borrow their
 * vectors and images from a caller. No state survives between calls.
 */
#include "app/screenshot/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace vorma::app::screenshot {
namespace {

// ---- PNG out: the classic API, since the simplified writer adds colour chunks.

struct PngSink {
  // Borrowed from encode_rgba_png through write_png; it must outlive the libpng write struct.
  std::vector<std::uint8_t>* out;
};

// libpng calls this for each piece of encoded output, in file order. The io pointer is the PngSink
// given to png_set_write_fn.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}

// The vector already holds every byte, so there is nothing to flush. Passing null instead would
// select libpng's default flush, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

// An empty message means png_on_error never ran; write_png relies on that to tell a failed
// allocation from an error libpng described. Longer texts are cut to 199 characters.
struct PngFailure {
  char message[200] = {};
};

// libpng requires that an error handler does not return. The text is saved first, then control
// jumps to the setjmp in write_png, which cleans up and returns false.
[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; with no handler libpng would print them to stderr.
void png_on_warning(png_structp, png_const_charp) {}

// Keeps no C++ object with a destructor alive across the setjmp.
bool write_png(const screen::RgbaImage& image, std::vector<std::uint8_t>& out, PngFailure& failure,
               std::vector<png_bytep>& rows) {
  // Creation reports failure by returning null, so it may run before the setjmp below is armed.
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_on_error, png_on_warning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngSink sink{&out};
  // Reached in two ways: directly with a null info, when no message has been written yet, or a
  // second time when png_on_error jumps back. The png, info and sink variables are set before the
  // setjmp and not changed before a jump, so they are still valid here.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (failure.message[0] == '\0')
      std::snprintf(failure.message, sizeof failure.message, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_append, png_flush_nothing);
  // Eight bits in four channels makes four bytes per pixel, the spacing encode_rgba_png uses for
  // its row pointers.
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Reads one pointer per row declared in the header, so rows must hold image.height entries.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- decoders

Status check_pixels(std::uint64_t width, std::uint64_t height) {
  // Decoders call this with sizes of at most 32 bits each, so the 64-bit product cannot wrap.
  // 10000 x 6000 gives 60,000,000 and is refused; exactly 50,000,000 passes.
  if (width == 0 || height == 0) return fail("image has no pixels");
  if (width * height > kMaxPastedPixels)
    return fail("image of {}x{} pixels exceeds the {} pixel limit", width, height,
                kMaxPastedPixels);
  return {};
}

// Uses libpng's simplified reader in two steps: begin parses the header and gives the size, finish
// decodes and converts to RGBA whatever the file's own colour type is.
Result<screen::RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image png;
  // The simplified API needs a zeroed struct with the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = png.message;
    png_image_free(&png);
    return fail("{}", message);
  }
  // No pixels are decoded yet. The reader state must be freed by hand because
  // png_image_finish_read will not run.
  if (auto fits = check_pixels(png.width, png.height); !fits) {
    png_image_free(&png);
    return std::unexpected(fits.error());
  }
  // PNG_IMAGE_SIZE derives the byte count from the format, so the format has to be set first. A 5
  // x 3 image then needs 5 * 3 * 4 = 60 bytes.
  png.format = PNG_FORMAT_RGBA;
  screen::RgbaImage image;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means packed rows, top-down. On success this call also releases the reader
  // state.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return fail("{}", message);
  }
  return image;
}

// The manager must stay the first member: jpeg_on_error gets a pointer to it and casts that back
// to the whole struct.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which ends the process. It formats the text and jumps to the
// setjmp in read_jpeg, which returns 1.
[[noreturn]] void jpeg_on_error(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

// 0: decoded; 1: the library failed (message set); 2: too many pixels.
int read_jpeg(std::span<const std::uint8_t> bytes, JpegFailure& failure, screen::RgbaImage& image,
              jpeg_decompress_struct& info) {
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_on_error;
  // Armed before jpeg_create_decompress, since that call can fail too. The struct was zeroed by
  // decode_jpeg, so destroying it is valid even when creation stopped early.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    return 1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The same test as check_pixels, written without a Result. The size is left in the image so that
  // decode_jpeg can word the error.
  if (info.image_width == 0 || info.image_height == 0 ||
      std::uint64_t{info.image_width} * info.image_height > kMaxPastedPixels) {
    image.width = info.image_width;
    image.height = info.image_height;
    jpeg_destroy_decompress(&info);
    return 2;
  }
  // Must come after jpeg_read_header, which sets a default output colour space, and before
  // decompression starts. This libjpeg-turbo format writes 255 as the fourth byte.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  image.width = info.output_width;
  image.height = info.output_height;
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  // The library advances output_scanline, so each pass aims the row pointer at the next unwritten
  // row.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() + std::size_t{info.output_scanline} * image.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

// Owns the image and the error record, so a jump inside read_jpeg skips no destructor.
Result<screen::RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  JpegFailure failure;
  screen::RgbaImage image;
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  switch (read_jpeg(bytes, failure, image, info)) {
  case 0: return image;
  // check_pixels fails for every size that yields code 2 and supplies the message; the last return
  // only completes the case.
  case 2: VORMA_TRY(check_pixels(image.width, image.height)); return fail("image has no pixels");
  default: return fail("{}", failure.message);
  }
}

Result<screen::RgbaImage> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0;
  int height = 0;
  // Reads the size from the header alone, so the limit is applied before any pixel memory is
  // reserved.
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return fail("invalid WebP header");
  VORMA_TRY(check_pixels(width, height));
  screen::RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                         width * 4) == nullptr)
    return fail("invalid WebP data");
  return image;
}

// The read position never passes the end of the bytes, so the subtraction in gif_read cannot wrap.
struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  // At the end of the data this returns fewer bytes than wanted, which giflib reports as a read
  // error.
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

// The first frame placed on the logical screen; the rest of the screen and
// the frame's transparent index stay transparent.
Result<screen::RgbaImage> decode_gif(std::span<const std::uint8_t> bytes) {
  GifSource source{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gif_read, &error);
  if (gif == nullptr) return fail("{}", GifErrorString(error));
  // Closes the file on every return below, including those hidden in VORMA_TRY.
  struct Closer {
    GifFileType* gif;
    ~Closer() { DGifCloseFile(gif, nullptr); }
  } closer{gif};
  VORMA_TRY(check_pixels(static_cast<std::uint32_t>(std::max(gif->SWidth, 0)),
                         static_cast<std::uint32_t>(std::max(gif->SHeight, 0))));
  if (DGifSlurp(gif) != GIF_OK) return fail("{}", GifErrorString(gif->Error));
  if (gif->ImageCount < 1) return fail("GIF without an image");
  const SavedImage& frame = gif->SavedImages[0];
  // A frame's own colour table takes precedence over the one for the whole screen.
  const ColorMapObject* colours =
      frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (colours == nullptr) return fail("GIF without a colour table");
  // A frame without a graphics control block leaves this default in place; it is negative, so it
  // matches no pixel index.
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &control);

  screen::RgbaImage image;
  image.width = static_cast<std::uint32_t>(gif->SWidth);
  image.height = static_cast<std::uint32_t>(gif->SHeight);
  image.pixels.assign(std::size_t{image.width} * image.height * 4, 0);
  const GifImageDesc& desc = frame.ImageDesc;
  for (int y = 0; y < desc.Height; ++y)
    for (int x = 0; x < desc.Width; ++x) {
      const int sx = desc.Left + x;
      const int sy = desc.Top + y;
      // A frame may reach past the logical screen; those pixels are skipped, not wrapped into the
      // next row.
      if (sx < 0 || sy < 0 || sx >= gif->SWidth || sy >= gif->SHeight) continue;
      const int index = frame.RasterBits[std::size_t(y) * desc.Width + x];
      if (index == control.TransparentColor || index >= colours->ColorCount) continue;
      const GifColorType& colour = colours->Colors[index];
      std::uint8_t* out = image.pixels.data() + (std::size_t(sy) * image.width + sx) * 4;
      out[0] = colour.Red;
      out[1] = colour.Green;
      out[2] = colour.Blue;
      out[3] = 255;
    }
  return image;
}

// Little-endian read of up to four bytes, highest byte first: 28 00 00 00 gives 0x28, or 40. There
// is no bounds check, so the caller must know that the bytes exist.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | bytes[at + i];
  return value;
}

// Uncompressed 24- and 32-bit bitmaps, bottom-up or top-down; the unused
// fourth byte of a 32-bit pixel is not alpha.
Result<screen::RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes) {
  // 54 is the 14-byte file header plus the 40-byte info header, which covers every le call below.
  if (bytes.size() < 54) return fail("BMP header cut short");
  const std::uint32_t offset = le(bytes, 10, 4);
  const std::uint32_t header = le(bytes, 14, 4);
  if (header < 40) return fail("unsupported BMP header of {} bytes", header);
  const auto width = static_cast<std::int32_t>(le(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(le(bytes, 22, 4));
  const std::uint32_t bits = le(bytes, 28, 2);
  const std::uint32_t compression = le(bytes, 30, 4);
  if ((bits != 24 && bits != 32) || compression != 0)
    return fail("unsupported BMP: {}-bit, compression {}", bits, compression);
  // The height's sign only selects the row order; the row count is its absolute value.
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
    return fail("invalid BMP size {}x{}", width, height);
  const std::uint64_t rows =
      static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  VORMA_TRY(check_pixels(static_cast<std::uint64_t>(width), rows));
  // Rows are padded to a multiple of four bytes. Two 24-bit pixels take 6 bytes: (6 + 3) / 4 * 4 =
  // 8.
  const std::uint64_t stride = (std::uint64_t(width) * bits / 8 + 3) / 4 * 4;
  // Testing the offset first keeps the subtraction from wrapping, and dividing avoids a large
  // product. With 6 bytes left and a stride of 8, 6 / 8 = 0 rows, fewer than needed.
  if (offset > bytes.size() || (bytes.size() - offset) / stride < rows)
    return fail("BMP pixel data cut short");
  screen::RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(rows);
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint64_t y = 0; y < rows; ++y) {
    // A positive height means the last screen row is stored first, so output row 0 reads source
    // row rows - 1.
    const std::uint64_t source_row = height > 0 ? rows - 1 - y : y;
    const std::uint8_t* in = bytes.data() + offset + source_row * stride;
    std::uint8_t* out = image.pixels.data() + y * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x, in += bits / 8, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return image;
}

// The length test comes first so that memcmp never reads past the end.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

} // namespace

Result<std::vector<std::uint8_t>> encode_rgba_png(const screen::RgbaImage& image) {
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || needed != image.pixels.size())
    return fail("{}x{} image with {} bytes", image.width, image.height, image.pixels.size());
  std::vector<std::uint8_t> out;
  // Only a starting guess of a quarter of the raw size; the vector grows if the PNG is larger.
  out.reserve(image.pixels.size() / 4);
  std::vector<png_bytep> rows(image.height);
  // libpng's row type is not const, but writing leaves the source pixels unchanged.
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * 4);
  PngFailure failure;
  if (!write_png(image, out, failure, rows)) return fail("{}", failure.message);
  return out;
}

Result<screen::RgbaImage> decode_pasted_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxPastedBytes)
    return fail("image of {} bytes exceeds the {} byte limit", bytes.size(), kMaxPastedBytes);
  // The whole signature must match. RIFF is shared by other formats, so WebP is also checked at
  // byte 8, after the four-byte length.
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (starts_with(bytes, "\xff\xd8\xff")) return decode_jpeg(bytes);
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return decode_webp(bytes);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return decode_gif(bytes);
  if (starts_with(bytes, "BM")) return decode_bmp(bytes);
  return fail("unrecognised image format");
}

} // namespace vorma::app::screenshot
