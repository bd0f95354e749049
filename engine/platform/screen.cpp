/*
 * Stores pixels as three bytes each, row after row, in one vector. Public calls reach Fit()
 * directly or through another method, and it reallocates the buffer when the application's size
 * differs. Drawing goes through FillRect() and reading through PixelAt(), so clipping is done in
 * those two places.
 */
#include "engine/platform/screen.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime.h"
#include "engine/platform/app.h"

namespace engine {

namespace {
// Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
}  // namespace

// Const because readers call it too, hence the mutable members. A pointer from PixelAt() does not
// survive a reallocation here.
void Screen::Fit() const {
  const Application& app = Application::Get();
  if (app.screenWidth() == w_ && app.screenHeight() == h_ && !rgb_.empty()) return;
  w_ = app.screenWidth();
  h_ = app.screenHeight();
  rgb_.assign(static_cast<size_t>(w_) * h_ * 3, 0);
}

int Screen::width() const {
  Fit();
  return w_;
}

int Screen::height() const {
  Fit();
  return h_;
}

void Screen::Fill(Color c) { FillRect(0, 0, width(), height(), c); }

void Screen::FillRect(int x, int y, int width, int height, Color c) {
  Fit();
  const uint8_t px[3] = {ToByte(c.r), ToByte(c.g), ToByte(c.b)};
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // A rectangle wholly outside, or with a negative size, leaves an empty range and draws nothing.
  const int x1 = std::min(w_, x + width), y1 = std::min(h_, y + height);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) std::memcpy(&rgb_[(static_cast<size_t>(yy) * w_ + xx) * 3], px, 3);
}

void Screen::SetPixel(int x, int y, Color c) { FillRect(x, y, 1, 1, c); }

const uint8_t* Screen::PixelAt(int x, int y) const {
  Fit();
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return nullptr;
  // On a screen 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
  return &rgb_[(static_cast<size_t>(y) * w_ + x) * 3];
}

Color Screen::GetPixel(int x, int y) const {
  const uint8_t* p = PixelAt(x, y);
  if (!p) return Color::black();
  return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
}

Image Screen::ReadPixels(int x, int y, int width, int height) const {
  Image img;
  img.format = TextureFormat::RGB24;
  img.width = std::max(0, width);
  img.height = std::max(0, height);
  img.pixels.assign(static_cast<size_t>(img.width) * img.height * 3, 0);
  for (int yy = 0; yy < img.height; ++yy)
    for (int xx = 0; xx < img.width; ++xx)
      if (const uint8_t* p = PixelAt(x + xx, y + yy))
        std::memcpy(&img.pixels[(static_cast<size_t>(yy) * img.width + xx) * 3], p, 3);
  return img;
}

Screen& Screen::Get() { return Runtime::Get().Service<Screen>(); }

}  // namespace engine
