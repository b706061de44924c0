// The seek marks of a channel, through a message window of its own.
#include "veltro/seek_serial.h"

namespace veltro {
namespace {

constexpr uint32_t kSeekMark = platform::WM_USER + 1;

}  // namespace

SeekSerial::~SeekSerial() {
  if (window_ != nullptr) platform::DestroyWindow(window_);
}

void SeekSerial::Seek() {
  if (window_ == nullptr) {
    window_ = platform::CreateMessageWindow([this](platform::HWND, uint32_t message, platform::WPARAM serial,
                                                   platform::LPARAM) {
      if (message == kSeekMark) returned_ = serial;
      return platform::LRESULT{0};
    });
  }
  ++posted_;
  // Without a queue to order against there is nothing to wait for.
  if (!platform::PostMessage(window_, kSeekMark, static_cast<platform::WPARAM>(posted_), 0)) returned_ = posted_;
}

}  // namespace veltro
