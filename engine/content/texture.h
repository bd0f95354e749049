#pragma once
// Texture, sprite and audio clip assets: plain data, nothing is drawn. Images decode from and
// encode to PNG (libpng) and JPEG (libjpeg).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/math.h"
#include "engine/content/bundle_asset.h"

namespace engine {

enum class TextureFormat { RGB24, RGBA32 };

// Pixels in rows from the bottom row up (pixel (0, 0) is the lower left corner), tightly packed.
struct Image {
  int width = 0;
  int height = 0;
  TextureFormat format = TextureFormat::RGBA32;
  std::vector<uint8_t> pixels;
  int channels() const { return format == TextureFormat::RGB24 ? 3 : 4; }
};

namespace image_codec {
// PNG or JPEG bytes (told apart by their signature); none for other or damaged data.
std::optional<Image> Decode(const uint8_t* data, size_t size);
inline std::optional<Image> Decode(const std::vector<uint8_t>& b) { return Decode(b.data(), b.size()); }
std::vector<uint8_t> EncodePNG(const Image& image);
// Quality 1 to 100; others clamp into that range. Alpha is dropped.
std::vector<uint8_t> EncodeJPG(const Image& image, int quality);
bool IsPNG(const uint8_t* data, size_t size);
bool IsJPEG(const uint8_t* data, size_t size);
}  // namespace image_codec

class Texture2D : public Asset {
 public:
  static constexpr const char* kTypeName = "Texture2D";
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);
  explicit Texture2D(Image image) : image_(std::move(image)) {}

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  TextureFormat format() const { return image_.format; }
  const Image& image() const { return image_; }

  // Replaces size and pixels with the decoded PNG or JPEG data; false (unchanged) when it does not
  // decode.
  bool LoadImage(const std::vector<uint8_t>& bytes);
  Color GetPixel(int x, int y) const;  // clear outside the texture
  void SetPixel(int x, int y, Color c);
  std::vector<uint8_t> EncodeToPNG() const { return image_codec::EncodePNG(image_); }
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const { return image_codec::EncodeJPG(image_, quality); }
  // Copies a rectangle of the screen's frame buffer to (destX, destY) of this texture; the part
  // outside either is skipped.
  void ReadPixels(Rect source, int destX, int destY);

 private:
  Image image_;
};

// A rectangle of a texture with a pivot (normalised, (0, 0) the lower left corner).
class Sprite : public Asset {
 public:
  static constexpr const char* kTypeName = "Sprite";
  static constexpr float kDefaultPixelsPerUnit = 100;
  Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit = kDefaultPixelsPerUnit)
      : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit) {}
  // A sprite of a whole new texture, owned by the asset store.
  static Sprite* Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot,
                        float pixelsPerUnit = kDefaultPixelsPerUnit);

  Texture2D* texture() const { return texture_.get(); }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }

 private:
  Ref<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
  float pixelsPerUnit_;
};

// Sound data as shipped (the file's bytes) with its format figures.
class AudioClip : public Asset {
 public:
  static constexpr const char* kTypeName = "AudioClip";
  AudioClip(int frequency, int channels, int samples, std::vector<uint8_t> data)
      : frequency_(frequency), channels_(channels), samples_(samples), data_(std::move(data)) {}
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  int samples() const { return samples_; }  // per channel
  float length() const { return frequency_ > 0 ? static_cast<float>(samples_) / frequency_ : 0.f; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  int frequency_, channels_, samples_;
  std::vector<uint8_t> data_;
};

}  // namespace engine
