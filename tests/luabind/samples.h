#pragma once
// Sample classes in the shapes the framework binds: engine objects with a derived class, a value
// type, static state, an enum, overloads, out-parameters, callbacks removed by identity and
// misuse errors. bind_samples.cpp binds them under "Sample".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/object.h"

namespace sample {

enum class Kind { Circle = 1, Square = 2, Triangle = 3 };

struct Vec2 {
  float x = 0, y = 0;
  Vec2() = default;
  Vec2(float x_, float y_) : x(x_), y(y_) {}
  Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  bool operator==(const Vec2&) const = default;
  float Dot(const Vec2& o) const { return x * o.x + y * o.y; }
};

class Node : public engine::Object {
 public:
  explicit Node(std::string name = "node");
  ~Node() override;

  int value = 0;
  Vec2 position;
  engine::Ref<Node> buddy;  // a held reference: reads nil once that node is destroyed

  virtual std::string Describe() const { return "node " + name(); }
  Node* parent() const { return parent_.get(); }
  // Misuse throws: "A node cannot be its own parent".
  void SetParent(Node* parent);
  const std::vector<Node*>& children() const { return children_; }
  // Overloads by type: a child by index (1-based) or by name.
  Node* Find(int index) const;
  Node* Find(const std::string& name) const;

  // Destroyed the way the engine does first: handles read none at once, the memory goes later
  // (FreeKilled).
  void Kill();
  static void FreeKilled();

  static Node* Create(const std::string& name) { return new Node(name); }
  static int liveCount;

 private:
  engine::Ref<Node> parent_;
  std::vector<Node*> children_;
};

class Widget : public Node {
 public:
  explicit Widget(std::string name = "widget") : Node(std::move(name)) {}
  std::string Describe() const override { return "widget " + name(); }
  int clicks = 0;
  void Click(int times) { clicks += times; }
};

// Not bound itself: its objects reach scripts as the nearest bound class, Widget.
class FancyWidget : public Widget {
 public:
  explicit FancyWidget(std::string name = "fancy") : Widget(std::move(name)) {}
  std::string Describe() const override { return "fancy " + name(); }
};

// Static state, read and written from both sides.
struct Config {
  static int count;
  static std::string title;
  static float Volume();
  static void SetVolume(float v);
  static void Bump() { ++count; }
  static constexpr int kLimit = 99;
};

// Overloads, defaults and out-parameters.
struct Calc {
  static std::string Add(int a, int b) { return "int " + std::to_string(a + b); }
  static std::string Add(double a, double b) { return "double " + std::to_string(a + b); }
  static std::string Add(const std::string& a, const std::string& b) { return "string " + a + b; }
  static std::string Add(int a) { return "one " + std::to_string(a); }
  static Vec2 Scale(const Vec2& v, float k) { return {v.x * k, v.y * k}; }
  // Splits at the first '/', false when there is none.
  static bool Split(const std::string& path, std::string& head, std::string& tail);
  static bool TryParse(const std::string& text, int& value);
  static std::string KindName(Kind k);
  static std::vector<int> Doubled(const std::vector<int>& v);
  static std::map<std::string, int> Lengths(const std::vector<std::string>& words);
  static std::vector<uint8_t> Reverse(const std::vector<uint8_t>& bytes);
  static int SumChildren(const Node& n);
};

// Listeners added and removed by identity.
class Events {
 public:
  using Listener = std::function<void(int)>;
  void AddListener(Listener l) { listeners_.push_back(std::move(l)); }
  bool RemoveListener(const Listener& l);
  void Fire(int v);
  int Count() const { return static_cast<int>(listeners_.size()); }
  // A stored callback with a result, set (and replaced) by scripts.
  std::function<int(int, int)> combine;
  int Combine(int a, int b) const { return combine ? combine(a, b) : -1; }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace sample
