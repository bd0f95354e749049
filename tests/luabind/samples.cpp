/*
 * Implements sample classes whose behaviour scripts and C++ can both observe. Nodes form a tree of
 * non-owning links: SetParent and the destructor keep the parent and child sides in step, and a
 * killed node is marked dead at once but freed by FreeKilled. The static helpers return results by
 * value or through out-parameters, and Events calls its listeners in the order they were added.
 */
#include "samples.h"

#include <algorithm>
#include <charconv>

#include "luabind/call.h"
#include "luabind/error.h"

namespace sample {

int Node::liveCount = 0;
int Config::count = 0;
std::string Config::title = "velqo";

namespace {
float g_volume = 0.5f;
}

Node::Node(std::string name) {
  set_name(std::move(name));
  ++liveCount;
}

// Children are detached, not deleted, since a parent does not own them.
Node::~Node() {
  --liveCount;
  if (Node* p = parent_.get()) std::erase(p->children_, this);
  for (Node* c : children_) c->parent_.Reset();
}

void Node::SetParent(Node* parent) {
  // Checked before any link changes, so a refused call leaves the tree as it was.
  if (parent == this) throw luabind::Error("A node cannot be its own parent");
  if (Node* old = parent_.get()) std::erase(old->children_, this);
  parent_ = parent;
  if (parent) parent->children_.push_back(this);
}

Node* Node::Find(int index) const {
  // Indexes are 1-based: with two children, 2 gives children_[1], while 0 and 3 give null.
  return index >= 1 && index <= static_cast<int>(children_.size()) ? children_[index - 1] : nullptr;
}

Node* Node::Find(const std::string& name) const {
  for (Node* c : children_)
    if (c->name() == name) return c;
  return nullptr;
}

namespace {
std::vector<Node*> g_killed;
}

void Node::Kill() {
  MarkDead();
  // The node must come from new, because FreeKilled deletes it.
  g_killed.push_back(this);
}

void Node::FreeKilled() {
  for (Node* n : g_killed) delete n;
  g_killed.clear();
}

float Config::Volume() { return g_volume; }
void Config::SetVolume(float v) { g_volume = std::clamp(v, 0.0f, 1.0f); }

bool Calc::Split(const std::string& path, std::string& head, std::string& tail) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return false;
  head = path.substr(0, slash);
  tail = path.substr(slash + 1);
  return true;
}

bool Calc::TryParse(const std::string& text, int& value) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "12x", "" and an overflowing value all fail, and `value`
  // keeps its old content.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

std::string Calc::KindName(Kind k) {
  switch (k) {
    case Kind::Circle:
      return "circle";
    case Kind::Square:
      return "square";
    case Kind::Triangle:
      return "triangle";
  }
  return "unknown";
}

std::vector<int> Calc::Doubled(const std::vector<int>& v) {
  std::vector<int> out;
  for (int x : v) out.push_back(x * 2);
  return out;
}

std::map<std::string, int> Calc::Lengths(const std::vector<std::string>& words) {
  std::map<std::string, int> out;
  for (const auto& w : words) out[w] = static_cast<int>(w.size());
  return out;
}

std::vector<uint8_t> Calc::Reverse(const std::vector<uint8_t>& bytes) {
  return {bytes.rbegin(), bytes.rend()};
}

int Calc::SumChildren(const Node& n) {
  int sum = 0;
  for (Node* c : n.children()) sum += c->value;
  return sum;
}

bool Events::RemoveListener(const Listener& l) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const Listener& x) { return luabind::SameCallback(x, l); });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void Events::Fire(int v) {
  // Iterating over a copy lets a listener add or remove listeners; such changes take effect at the
  // next Fire.
  auto snapshot = listeners_;
  for (auto& l : snapshot) l(v);
}

}  // namespace sample
