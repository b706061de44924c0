// A static object that is built in place and never destroyed.
//
// When a process ends without unloading its libraries (returning from main,
// or exit() from any thread), the destructors of every library's static
// objects run first, and only then the libraries' unload code; threads a
// library started may still be running meanwhile. State that an unload path
// or such a thread can reach is therefore kept in a NeverDestroyed: it lives
// in static storage, with no destructor to register, until the process is
// gone. Whoever owns the state frees what it holds at its own stop.
//
//   Registry& TheRegistry() {
//     static platform::NeverDestroyed<Registry> registry;
//     return *registry;
//   }
//
// Thread-safety: as T's. A function-local NeverDestroyed is built once, on
// first use, as any function-local static.
#pragma once

#include <new>
#include <utility>

namespace platform {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
