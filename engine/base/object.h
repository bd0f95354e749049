#pragma once
// Engine objects and the weak handles everyone stores.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

// Liveness block shared by an object and its handles. Handles are main-thread only.
struct Life {
  uint32_t refs = 1;
  bool alive = true;
  void Retain() { ++refs; }
  void Release() {
    if (--refs == 0) delete this;
  }
};

class Object {
 public:
  enum class Kind { Runtime, Asset };
  explicit Object(Kind kind = Kind::Runtime);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Non-zero; run-time objects get negative ids, assets positive ones.
  int32_t GetInstanceID() const { return id_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  bool alive() const { return life_->alive; }

  Life* life() const { return life_; }

 protected:
  friend class Runtime;
  // Marks the object dead: every handle reads as none from now on.
  void MarkDead() { life_->alive = false; }

 private:
  int32_t id_;
  Life* life_;
  std::string name_;
};

// Weak handle to an engine object: reads as none once the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : p_(p), life_(p ? p->life() : nullptr) {
    if (life_) life_->Retain();
  }
  Ref(const Ref& o) : p_(o.p_), life_(o.life_) {
    if (life_) life_->Retain();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)), life_(std::exchange(o.life_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : p_(o.p_), life_(o.life_) {
    if (life_) life_->Retain();
  }
  ~Ref() {
    if (life_) life_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    std::swap(life_, o.life_);
    return *this;
  }

  T* get() const { return life_ && life_->alive ? p_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return life_ && life_->alive; }
  // The pointer the handle was made from, alive or not; for identity only, never dereference.
  T* raw() const { return p_; }
  void Reset() { *this = Ref(); }

  template <class U>
  Ref<U> Cast() const {
    return Ref<U>(dynamic_cast<U*>(get()));
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  template <class U>
  friend class Ref;
  T* p_ = nullptr;
  Life* life_ = nullptr;
};

}  // namespace engine
