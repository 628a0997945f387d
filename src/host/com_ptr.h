#pragma once
// tComPtr: the owning smart pointer for host interfaces. It holds one reference and releases
// it when it goes out of scope; copies add a reference.
#include <cstddef>
#include <utility>

template <class T>
class tComPtr {
 public:
  tComPtr() = default;
  tComPtr(std::nullptr_t) {}
  tComPtr(const tComPtr& other) : p_(other.p_) {
    if (p_)
      p_->AddRef();
  }
  tComPtr(tComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~tComPtr() { reset(); }
  tComPtr& operator=(tComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference that the caller already owns (an out argument of a host call).
  static tComPtr Adopt(T* p) {
    tComPtr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static tComPtr Share(T* p) {
    tComPtr r;
    r.p_ = p;
    if (p)
      p->AddRef();
    return r;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases what is held and gives the place for an out argument.
  T** put() {
    reset();
    return &p_;
  }
  // Hands the reference to the caller.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }

 private:
  T* p_ = nullptr;
};
