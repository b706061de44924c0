#include "libav_log/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace libav_log {
namespace {

// Parent links followed at most: a loop in them is not libav's, but no line
// may hang the process.
constexpr int kMaxParents = 8;

constexpr uint64_t kOwnerMark = 0x474F4C5641564BULL;

// A library's end of the route, which the opaque field of its contexts
// points at. Trivially destructible: it stays valid while the process exits.
struct Owner {
  uint64_t mark = kOwnerMark;
  std::atomic<const char*> library{nullptr};
  std::atomic<DiagOutput> output{nullptr};
};

// This copy's library.
constinit Owner self;

const AVClass* ClassOf(void* context) { return context != nullptr ? *static_cast<const AVClass**>(context) : nullptr; }

// The codec or format context a line's context belongs to.
void* OutermostContext(void* context) {
  for (int parents = 0; parents < kMaxParents; ++parents) {
    const AVClass* type = ClassOf(context);
    if (type == nullptr || type->parent_log_context_offset == 0) break;
    void* parent = *reinterpret_cast<void**>(static_cast<uint8_t*>(context) + type->parent_log_context_offset);
    if (parent == nullptr) break;
    context = parent;
  }
  return context;
}

const Owner* OwnerOf(void* context) {
  context = OutermostContext(context);
  const AVClass* type = ClassOf(context);
  if (type == nullptr || type->class_name == nullptr) return nullptr;
  void* opaque = nullptr;
  if (std::strcmp(type->class_name, "AVCodecContext") == 0) {
    opaque = static_cast<AVCodecContext*>(context)->opaque;
  } else if (std::strcmp(type->class_name, "AVFormatContext") == 0) {
    opaque = static_cast<AVFormatContext*>(context)->opaque;
  }
  const auto* owner = static_cast<const Owner*>(opaque);
  return owner != nullptr && owner->mark == kOwnerMark ? owner : nullptr;
}

std::string ItemName(void* context) {
  const AVClass* type = ClassOf(context);
  if (type == nullptr) return {};
  const char* name = type->item_name != nullptr ? type->item_name(context) : type->class_name;
  return name != nullptr ? name : "";
}

// "<library>: libav [<item>] <message>", without the library for a line of
// no owned context.
void PassOn(void* context, const char* format, va_list values) {
  const Owner* owner = OwnerOf(context);
  const DiagOutput output = (owner != nullptr ? owner : &self)->output.load();
  if (output == nullptr) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, values);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) return;
  const char* library = owner != nullptr ? owner->library.load() : nullptr;
  std::string line = library != nullptr ? std::string(library) + ": libav" : "libav";
  const std::string item = ItemName(context);
  if (!item.empty()) line += " [" + item + "]";
  line += " " + message + "\r\n";
  output("%s", line.c_str());
}

void Callback(void* context, int level, const char* format, va_list values) noexcept {
  // The high byte carries libav's colour hint.
  if ((level & 0xFF) > AV_LOG_WARNING || format == nullptr) return;
  try {
    PassOn(context, format, values);
  } catch (...) {
    // Out of memory inside libav's call: the line is lost, the call goes on.
  }
}

}  // namespace

void SetDiagnostics(const char* library, DiagOutput output) {
  self.library = library;
  self.output = output;
}

void Route() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(Callback); });
}

void Own(AVCodecContext* context) {
  Route();
  if (context != nullptr) context->opaque = &self;
}

void Own(AVFormatContext* context) {
  Route();
  if (context != nullptr) context->opaque = &self;
}

}  // namespace libav_log
