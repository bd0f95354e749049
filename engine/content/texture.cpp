/*
 * Converts PNG and JPEG bytes to and from in-memory images whose first row is the bottom one, and
 * edits such images pixel by pixel. Decode picks the codec by signature; the encoders first check
 * that the pixel buffer matches the stated size. libjpeg reports fatal errors through a callback
 * that jumps out, so its work runs in helpers holding plain locals, while the vectors belong to
 * their callers. Texture2D holds one image and swaps it only after a successful decode.
 */
#include "engine/content/texture.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "engine/platform/screen.h"

namespace engine {

namespace image_codec {

bool IsPNG(const uint8_t* data, size_t size) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

bool IsJPEG(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

namespace {

// Images above this many pixels are refused rather than allocated.
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

std::optional<Image> DecodePNG(const uint8_t* data, size_t size) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return std::nullopt;
  // The first call fills in the file's own format. Asking for 8-bit RGB or RGBA instead makes
  // libpng convert palette, grey and 16-bit images, so two layouts are enough here.
  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Widened to 64 bits before multiplying, as a 32-bit product could wrap and slip under the
  // limit. 8192 x 8192 is exactly 67,108,864 pixels and still passes. The read state is still open
  // at this point and has to be freed.
  if (static_cast<uint64_t>(png.width) * png.height > kMaxPixels) {
    png_image_free(&png);
    return std::nullopt;
  }
  Image img;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  img.format = alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24;
  img.pixels.resize(PNG_IMAGE_SIZE(png));
  // A negative stride makes libpng write the file's top row last in the buffer. For a 2 x 3 RGB
  // image the stride is -6: the top row lands at byte 12, the bottom row at byte 0.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));  // bottom-up
  if (!png_image_finish_read(&png, nullptr, img.pixels.data(), stride, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return img;
}

// mgr must stay the first member: libjpeg hands back only a pointer to it, which JpegErrorExit
// casts to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; its default ends the process. The jump lands
// in the setjmp of the running helper.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Drops warnings as well as trace output, so data that libjpeg merely warns about still decodes.
void JpegSilence(j_common_ptr, int) {}

// Only trivially destructible locals live in the frames a longjmp leaves.
bool DecodeJPEGInto(const uint8_t* data, size_t size, Image* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // setjmp gives 0 when armed and 1 when JpegErrorExit jumps back, so this branch is the way out
  // for fatal errors raised by the calls below.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Has to sit between reading the header, which picks a default, and starting, which fixes the
  // choice. Grey images come out as RGB; a colour space libjpeg can't convert ends in the error
  // branch.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height > kMaxPixels ||
      cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->format = TextureFormat::RGB24;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height * 3);
  const size_t stride = static_cast<size_t>(out->width) * 3;
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg delivers rows from the top, so they fill the buffer from its end: with height 3,
    // scanline 0 goes to row 2 and scanline 2 to row 0. The read call advances output_scanline,
    // which ends the loop.
    JSAMPROW row = out->pixels.data() + (out->height - 1 - cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool EncodeJPEGInto(const Image& img, const uint8_t* rgb, int quality, unsigned char** buffer,
                    unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null *buffer libjpeg allocates the output itself and enlarges it as needed. The final
  // address and size are stored by jpeg_finish_compress, so they are read after that.
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // the quality call follows.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(img.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast is there because libjpeg takes non-const rows, though compression only reads them.
    // The row order mirrors the decoder's flip.
    JSAMPROW row = const_cast<uint8_t*>(rgb) + (img.height - 1 - cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// The codecs get a bare pointer and trust the dimensions, so a short buffer would be read past its
// end. A 4 x 2 RGBA image must hold exactly 32 bytes; empty images fail too.
bool Valid(const Image& img) {
  return img.width > 0 && img.height > 0 &&
         img.pixels.size() == static_cast<size_t>(img.width) * img.height * img.channels();
}

}  // namespace

std::optional<Image> Decode(const uint8_t* data, size_t size) {
  if (!data) return std::nullopt;
  if (IsPNG(data, size)) return DecodePNG(data, size);
  if (IsJPEG(data, size)) {
    Image img;
    if (DecodeJPEGInto(data, size, &img)) return img;
  }
  return std::nullopt;
}

std::vector<uint8_t> EncodePNG(const Image& img) {
  if (!Valid(img)) return {};
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(img.width);
  png.height = static_cast<png_uint_32>(img.height);
  png.format = img.format == TextureFormat::RGB24 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second writes, and size
  // then holds the bytes really used.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, img.pixels.data(), stride, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, img.pixels.data(), stride, nullptr)) return {};
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJPG(const Image& img, int quality) {
  if (!Valid(img)) return {};
  quality = std::clamp(quality, 1, 100);
  std::vector<uint8_t> rgb;
  const uint8_t* src = img.pixels.data();
  if (img.format == TextureFormat::RGBA32) {
    rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    // Packs four-byte pixels into three: pixel 1 moves from byte 4 to byte 3, leaving its alpha
    // behind.
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &img.pixels[i * 4], 3);
    src = rgb.data();
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  if (EncodeJPEGInto(img, src, quality, &buffer, &size)) out.assign(buffer, buffer + size);
  // libjpeg allocated this with malloc, hence free; the bytes were copied out above.
  free(buffer);
  return out;
}

}  // namespace image_codec

// Negative sizes become 0. A new RGBA texture is opaque black: all bytes are zeroed, then each
// alpha byte (3, 7, 11 and so on) is set to 255.
Texture2D::Texture2D(int width, int height, TextureFormat format) {
  image_.width = std::max(0, width);
  image_.height = std::max(0, height);
  image_.format = format;
  image_.pixels.assign(static_cast<size_t>(image_.width) * image_.height * image_.channels(), 0);
  if (format == TextureFormat::RGBA32)
    for (size_t i = 3; i < image_.pixels.size(); i += 4) image_.pixels[i] = 255;
}

bool Texture2D::LoadImage(const std::vector<uint8_t>& bytes) {
  auto img = image_codec::Decode(bytes);
  if (!img) return false;
  image_ = std::move(*img);
  return true;
}

namespace {
// Adding 0.5 rounds to nearest, as the cast truncates: 0.5 gives 128. Clamping first keeps the
// result within 0 to 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
}  // namespace

Color Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return Color::clear();
  const int n = image_.channels();
  // In a texture 4 wide with 4 channels, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
  const uint8_t* p = &image_.pixels[(static_cast<size_t>(y) * image_.width + x) * n];
  return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, n == 4 ? p[3] / 255.f : 1.f};
}

void Texture2D::SetPixel(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
  const int n = image_.channels();
  uint8_t* p = &image_.pixels[(static_cast<size_t>(y) * image_.width + x) * n];
  p[0] = ToByte(c.r);
  p[1] = ToByte(c.g);
  p[2] = ToByte(c.b);
  if (n == 4) p[3] = ToByte(c.a);
}

void Texture2D::ReadPixels(Rect source, int destX, int destY) {
  Screen& screen = Screen::Get();
  // The casts cut fractions off, so a source x of 10.9 reads from column 10.
  const int sx = static_cast<int>(source.x), sy = static_cast<int>(source.y);
  const int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
  const int n = image_.channels();
  for (int y = 0; y < h; ++y) {
    const int ty = destY + y;
    if (ty < 0 || ty >= image_.height) continue;
    for (int x = 0; x < w; ++x) {
      const int tx = destX + x;
      if (tx < 0 || tx >= image_.width) continue;
      const uint8_t* px = screen.PixelAt(sx + x, sy + y);
      if (!px) continue;
      uint8_t* p = &image_.pixels[(static_cast<size_t>(ty) * image_.width + tx) * n];
      std::memcpy(p, px, 3);
      // Screen pixels supply colour only, so the copy is made opaque.
      if (n == 4) p[3] = 255;
    }
  }
}

Sprite* Sprite::Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit) {
  return AssetStore::Get().Adopt(std::make_unique<Sprite>(std::move(texture), rect, pivot, pixelsPerUnit));
}

}  // namespace engine
