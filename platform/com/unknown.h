// The root interface of every component object, its smart pointer, and the Object template that
// gives an implementation class atomic reference counting and QueryInterface.
//
// Writing an interface:
//   struct IFoo : IUnknown {
//     static constexpr Guid kIid = guid("{...}");
//     using Base = IUnknown;            // the interface it derives from (IUnknown, IDispatch, ...)
//     virtual HRESULT Bar(int x) = 0;
//   };
// Implementing it:
//   class Foo : public Object<IFoo, IOther> { HRESULT Bar(int x) override; ... };
//   ComPtr<IFoo> foo = make<Foo>(args...);    // holds the one reference
// Objects start with one reference held by the ComPtr returned by make() and delete themselves
// when the last Release() drops the count to zero. Counting is atomic, so references may be taken
// and dropped on any thread; everything else follows the object's own threading rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

struct IUnknown {
  static constexpr Guid kIid = guid("{00000000-0000-0000-C000-000000000046}");
  using Base = void;
  // On success stores an interface pointer carrying one new reference in *out; else nullptr
  // and E_NOINTERFACE.
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Owns one reference to an interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Adopts a pointer that already carries the reference this ComPtr will own.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up ownership without releasing.
  T* detach() { return std::exchange(p_, nullptr); }
  // Releases what is held and returns the slot for an out parameter.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for U; empty on failure (the result code in *hr when given).
  template <class U>
  ComPtr<U> query(HRESULT* hr = nullptr) const {
    ComPtr<U> out;
    HRESULT r = p_ ? p_->QueryInterface(U::kIid, out.putVoid()) : E_POINTER;
    if (hr) *hr = r;
    return out;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

namespace detail {
// Finds `iid` among interface I and its bases; returns the pointer converted to that interface.
template <class I, class Self>
void* findInterface(Self* self, const Guid& iid) {
  if (iid == I::kIid) return static_cast<I*>(self);
  if constexpr (!std::is_void_v<typename I::Base>) {
    return findInterface<typename I::Base>(static_cast<I*>(self), iid);
  }
  return nullptr;
}
}  // namespace detail

// Base of implementation classes: reference counting and QueryInterface over `Interfaces`.
template <class First, class... Rest>
class Object : public First, public Rest... {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    void* p = nullptr;
    if (iid == IUnknown::kIid) {
      p = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      p = detail::findInterface<First>(this, iid);
      ((p = p ? p : detail::findInterface<Rest>(this, iid)), ...);
      if (!p) p = queryExtra(iid);
    }
    *out = p;
    if (!p) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  // The object's own IUnknown (identity).
  IUnknown* unknown() { return static_cast<First*>(this); }

 protected:
  Object() = default;
  virtual ~Object() = default;
  // Further interfaces that are not among the template arguments (without AddRef).
  virtual void* queryExtra(const Guid& iid) { return nullptr; }

 private:
  std::atomic<std::uint32_t> refs_{0};
};

// True when the caller's reference to `p` is the only one: nobody else can reach the object any
// more, so its owner may fill it anew instead of making another (pools of streams and objects).
// Every release by another thread happens before this returns true.
inline bool onlyReference(IUnknown* p) {
  p->AddRef();
  return p->Release() == 1;
}

// Creates an object of class T and returns it holding the one reference.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace platform::com
