#pragma once
// The screen: a software frame buffer of 24-bit RGB pixels that tests fill and captures read back.
// Its size is the application's screen size; a change of size clears it to black. Rows run from
// the bottom up: pixel (0, 0) is the lower left corner. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/base/math.h"
#include "engine/content/texture.h"

namespace engine {

class Screen {
 public:
  int width() const;
  int height() const;

  void Fill(Color c);
  // The part of the rectangle on the screen; x and y are the lower left corner.
  void FillRect(int x, int y, int width, int height, Color c);
  void SetPixel(int x, int y, Color c);
  Color GetPixel(int x, int y) const;  // black outside the screen
  // The RGB bytes of a pixel, or none outside the screen.
  const uint8_t* PixelAt(int x, int y) const;

  // A rectangle of the frame buffer as an RGB24 image; pixels outside the screen read black.
  Image ReadPixels(int x, int y, int width, int height) const;

  static Screen& Get();

 private:
  void Fit() const;
  mutable int w_ = 0, h_ = 0;
  mutable std::vector<uint8_t> rgb_;
};

}  // namespace engine
