/*
 * Checks the codec through its two public functions, using images built in memory so that the
 * expected pixels are known. Helpers produce JPEG and GIF data with the usual libraries and write
 * BMP bytes by hand, since the codec itself encodes only PNG. Lossless formats are compared byte
 * for byte and JPEG within tolerances. The last test feeds bad input and compares the start of
 * each error text.
 */
#include "app/screenshot/image_codec.h"

#include <cstdio>
#include <string>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

namespace vorma::app::screenshot {
namespace {

// Red follows x, green follows y and alpha falls with x, so swapped axes or lost alpha change the
// result. The bytes wrap from x = 7 (280) and y = 5 (300) on.
screen::RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
  screen::RgbaImage image;
  image.width = width;
  image.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                           200, static_cast<std::uint8_t>(255 - x)});
  return image;
}

// Makes a solid red JPEG by writing the same row for every line. The default error manager stays
// in place, so an encoder failure ends the test process.
std::vector<std::uint8_t> jpeg_rgb(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 makes libjpeg allocate the output itself. It comes from malloc, so
  // it is copied and then released with free.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(width * 3);
  for (std::size_t i = 0; i < row.size(); i += 3)
    row[i] = 250; // red
  while (info.next_scanline < height) {
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// giflib compares the returned count with the length and treats a difference as a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 3 x 2 GIF with palette red, green, blue, white; index 3 is transparent.
std::vector<std::uint8_t> small_gif() {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  // Selects GIF89a, the version that has graphics control extensions. It must precede the screen
  // descriptor, which writes the signature.
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, 3, 2, 8, 0, map);
  GraphicsControlBlock control{};
  control.TransparentColor = 3;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  // A graphics control block applies to the image that follows it, so it goes before the image
  // descriptor.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
  // With no colour table of its own, the frame makes the decoder fall back to the screen's table.
  EGifPutImageDesc(gif, 0, 0, 3, 2, false, nullptr);
  GifPixelType pixels[6] = {0, 1, 2, 3, 0, 1};
  // One call fills both rows: indices 0 1 2 above 3 0 1, so the transparent pixel is the first of
  // the second row.
  EGifPutLine(gif, pixels, 6);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// An uncompressed 24-bit BMP, bottom-up (positive height) or top-down.
std::vector<std::uint8_t> small_bmp(bool top_down) {
  // Rows as stored: 2 pixels of BGR, padded to 8 bytes.
  const std::uint8_t top[8] = {0, 0, 255, 0, 255, 0, 0, 0};        // red, green
  const std::uint8_t bottom[8] = {255, 0, 0, 255, 255, 255, 0, 0}; // blue, white
  std::vector<std::uint8_t> bmp(54, 0);
  // Stores the lowest byte first, the reverse of what the decoder's le does.
  auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(2, 54 + 16, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 2, 4);
  // As an unsigned value -2 is 0xFFFFFFFE; the decoder casts it back to -2 and reads two rows
  // top-down.
  put(22, top_down ? static_cast<std::uint32_t>(-2) : 2u, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  const std::uint8_t* first = top_down ? top : bottom;
  const std::uint8_t* second = top_down ? bottom : top;
  bmp.insert(bmp.end(), first, first + 8);
  bmp.insert(bmp.end(), second, second + 8);
  return bmp;
}

// PNG stores its integers with the highest byte first.
std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST(ImageCodec, PngIsPlainRgbaAndRoundTrips) {
  const screen::RgbaImage image = gradient(5, 3);
  auto png = encode_rgba_png(image);
  ASSERT_TRUE(png) << png.error().message;
  // The 8-byte signature and the chunk's 4-byte length and 4-byte type put the IHDR data at 16:
  // width at 16, height at 20, then depth and colour type.
  EXPECT_EQ(be32(*png, 16), 5u);
  EXPECT_EQ(be32(*png, 20), 3u);
  EXPECT_EQ((*png)[24], 8); // bit depth
  EXPECT_EQ((*png)[25], 6); // colour type RGBA
  std::vector<std::string> chunks;
  // A chunk takes 12 bytes besides its data: length, type and checksum. IHDR has 13 data bytes, so
  // the next chunk starts at 8 + 12 + 13 = 33.
  for (std::size_t at = 8; at + 8 <= png->size(); at += 12 + be32(*png, at))
    chunks.emplace_back(reinterpret_cast<const char*>(png->data() + at + 4), 4);
  // The number of IDAT chunks is up to the encoder, so they are dropped; what remains shows that
  // no extra chunk was written.
  std::erase(chunks, "IDAT");
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IEND"}));

  auto decoded = decode_pasted_image(*png);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

// A 2 x 2 image needs 16 bytes; removing one leaves 15.
TEST(ImageCodec, PngRefusesPixelsThatDoNotMatchTheSize) {
  screen::RgbaImage image = gradient(2, 2);
  image.pixels.pop_back();
  EXPECT_FALSE(encode_rgba_png(image));
}

TEST(ImageCodec, ThreeChannelJpegBecomesOpaqueRgba) {
  auto decoded = decode_pasted_image(jpeg_rgb(7, 4));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->height, 4u);
  ASSERT_EQ(decoded->pixels.size(), 7u * 4 * 4);
  // JPEG is lossy, so colours are held to ranges, while the added alpha must be exactly 255.
  EXPECT_GT(decoded->pixels[0], 200); // red stays red
  EXPECT_LT(decoded->pixels[1], 40);
  for (std::size_t i = 3; i < decoded->pixels.size(); i += 4)
    EXPECT_EQ(decoded->pixels[i], 255);
}

TEST(ImageCodec, LosslessWebpDecodesExactly) {
  const screen::RgbaImage image = gradient(4, 4);
  std::uint8_t* out = nullptr;
  // 16 is the stride, 4 pixels of 4 bytes. Alpha runs from 255 to 252 and never reaches 0, where
  // the encoder may discard the colour.
  std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), 4, 4, 16, &out);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  auto decoded = decode_pasted_image(bytes);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(ImageCodec, GifFirstFrameAndBmpRowsInScreenOrder) {
  auto gif = decode_pasted_image(small_gif());
  ASSERT_TRUE(gif) << gif.error().message;
  EXPECT_EQ(gif->width, 3u);
  EXPECT_EQ(gif->height, 2u);
  EXPECT_EQ(gif->pixels,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0,   255, 0, 255, 0, 0,   255, 255,
                                       0,   0, 0, 0,   255, 0,   0, 255, 0, 255, 0,   255}));
  // Both storage orders must give the same picture: red and green above blue and white.
  for (bool top_down : {false, true}) {
    auto bmp = decode_pasted_image(small_bmp(top_down));
    ASSERT_TRUE(bmp) << bmp.error().message;
    EXPECT_EQ(bmp->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255,
                                                      255, 255, 255, 255, 255}))
        << "top-down " << top_down;
  }
}

TEST(ImageCodec, RefusesBeforeDecoding) {
  // A JPEG whose frame header claims 10000 x 6000 pixels: refused from the header.
  std::vector<std::uint8_t> huge = jpeg_rgb(8, 8);
  // Finds the baseline frame header, FF C0. Two marker bytes, two length bytes and one precision
  // byte precede the height at +5 and the width at +7. 6000 is 0x1770, stored as 17 70.
  for (std::size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xff && huge[i + 1] == 0xc0) {
      huge[i + 5] = 6000 >> 8, huge[i + 6] = 6000 & 0xff;
      huge[i + 7] = 10000 >> 8, huge[i + 8] = 10000 & 0xff;
      break;
    }
  std::vector<std::uint8_t> oversized(kMaxPastedBytes + 1, 0);
  std::vector<std::uint8_t> truncated = *encode_rgba_png(gradient(3, 3));
  // 40 bytes keep the signature and the whole IHDR chunk, which ends at 33, so the data is still
  // recognised as PNG and the refusal comes from libpng.
  truncated.resize(40);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error_start;
  };
  std::vector<Case> cases;
  cases.push_back({"too many pixels", huge, "image of 10000x6000 pixels exceeds the 50000000"});
  cases.push_back({"too many bytes", oversized, "image of 33554433 bytes exceeds"});
  std::vector<std::uint8_t> short_bmp = small_bmp(false);
  // Leaves 6 of the 16 pixel bytes, less than one 8-byte row, behind an intact header.
  short_bmp.resize(60);
  cases.push_back({"not an image", {'G', 'I', 'F', '8'}, "unrecognised image format"});
  cases.push_back({"bitmap cut short", short_bmp, "BMP pixel data cut short"});
  cases.push_back({"cut short", truncated, ""});
  for (const Case& c : cases) {
    auto decoded = decode_pasted_image(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_TRUE(decoded.error().message.starts_with(c.error_start))
        << c.name << ": " << decoded.error().message;
  }
}

} // namespace
} // namespace vorma::app::screenshot
