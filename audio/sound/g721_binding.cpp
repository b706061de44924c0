/*
 * Looks up four decoders in g721.dll and publishes them together through one atomic pointer.
 */
#include "g721_binding.h"

#include <atomic>

#include "platform/loader.h"

namespace wrenna {
namespace {

G721Decoders decoders{};
std::atomic<const G721Decoders*> bound{nullptr};

}  // namespace

int32_t BindG721() {
  if (bound.load() != nullptr) return -1;
  platform::ModuleHandle module = platform::LoadLibrary("g721.dll");
  if (module == nullptr) return -1;
  G721Decoders found{platform::GetProc<G72xDecodeFn>(module, "Decode721k32"),
                     platform::GetProc<G72xDecodeFn>(module, "Decode723k24"),
                     platform::GetProc<G72xDecodeFn>(module, "Decode723k40"),
                     platform::GetProc<G72xDecodeFn>(module, "Decode726k16")};
  // One missing decoder refuses the whole set, so holders of the table need not test each pointer.
  if (!found.decode721k32 || !found.decode723k24 || !found.decode723k40 || !found.decode726k16) {
    platform::FreeLibrary(module);
    return -1;
  }
  decoders = found;
  // Stored last: a thread that sees the pointer also sees the filled table.
  bound.store(&decoders);
  return 0;
}

const G721Decoders* G721() { return bound.load(); }

}  // namespace wrenna
