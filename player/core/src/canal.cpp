// The channel's identity, its port, its window, its bars and its fragment list.
#include "veltro/canal.h"

#include "platform/text.h"

namespace veltro {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

TCanal::TCanal(const PlaybackApi& api, ICanalHost& host, int32_t channelIndex, std::string_view serverName,
               std::string_view nameText)
    : api_(api),
      host_(host),
      channelIndex_(channelIndex),
      serverName_(platform::AnsiUpperCase(serverName)),
      channelLabel_(std::to_string(channelIndex / 1000) + "." + std::to_string(channelIndex % 1000)),
      caption_(std::string(Trimmed(nameText)) + " [" + channelLabel_ + "]") {}

TCanal::~TCanal() {
  // Another channel may have been given this port since (the library frees
  // a port when the same key asks again): its file is not ours to close.
  if (port_ >= 0 && api_.GetHandleByPort(port_) == portKey_) api_.CloseFile(port_);
}

void TCanal::SetBars(std::unique_ptr<IFragmentBars> bars) {
  bars_ = std::move(bars);
  DrawBars();
}

void TCanal::AttachWindow(IVideoWindow* window) {
  window_ = window;
  if (window_ != nullptr) window_->SetCaption(caption_);
}

platform::HWND TCanal::WindowHandle() const { return window_ != nullptr ? window_->Handle() : nullptr; }

void TCanal::TakePort() {
  if (port_ != -1) return;
  portKey_ = reinterpret_cast<brisca_api::PortKey>(WindowHandle());
  port_ = api_.GetPlayPort(portKey_);
}

void TCanal::ReleasePort() {
  if (port_ >= 0) api_.FreePlayPort(port_);
  port_ = -1;
}

const TFragment* TCanal::Current() const {
  return fragmentIndex_ >= 0 && fragmentIndex_ < static_cast<int32_t>(fragments_.size()) ? &fragments_[fragmentIndex_]
                                                                                           : nullptr;
}

TDateTime TCanal::CurrentFragmentStart() const { return Current() != nullptr ? Current()->StartTime : 0; }

void TCanal::Trace(std::string_view text) const { host_.SendPortDebugLine(port_, text); }

void TCanal::ShowCaption(bool repaint) {
  if (window_ == nullptr) return;
  window_->SetCaption(caption_);
  if (repaint) window_->Repaint();
}

void TCanal::DrawBars() {
  if (bars_ == nullptr) return;
  bars_->Clear();
  if (!shown_) return;
  const std::string label(Trimmed(caption_));
  for (const TFragment& fragment : fragments_) {
    bars_->AddBar(label, fragment.OpenFailed ? kBarRed : kBarYellow, row_, fragment.StartTime, fragment.EndTime);
  }
}

void TCanal::LoadFragments(std::span<const korvane::TFrgListItem> items, std::span<const std::string> paths) {
  const TDateTime start = host_.DiagramStart();
  const TDateTime end = host_.DiagramEnd();
  if (listStart_ != start || listEnd_ != end) {
    TFragmentList list = BuildFragments(items, paths, channelIndex_);
    skippedItems_ = list.skippedItems.size();
    if (skippedItems_ != 0) {
      Trace("LoadFragments: " + std::to_string(skippedItems_) + " item(s) with a path index outside the path list");
    }
    ReplaceFragments(std::move(list.fragments));
    listStart_ = start;
    listEnd_ = end;
  }
  DrawBars();
}

void TCanal::ReplaceFragments(std::vector<TFragment> fragments) {
  const TFragment* current = Current();
  int32_t kept = -1;
  if (current != nullptr) {
    for (size_t i = 0; i < fragments.size() && kept < 0; ++i) {
      if (fragments[i].Path == current->Path) kept = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < fragments.size() && kept < 0; ++i) {
      if (fragments[i].StartTime == current->StartTime) kept = static_cast<int32_t>(i);
    }
    if (kept >= 0) {
      // The open file's own end (corrected at open) and its mark stay true.
      fragments[kept].EndTime = current->EndTime;
      fragments[kept].Duration = current->Duration;
      fragments[kept].OpenFailed = current->OpenFailed;
    } else {
      StopChannel();
      CloseOpenFile("LoadFragments - CloseFile: ");
      opened_ = false;
      playing_ = false;
    }
  }
  fragments_ = std::move(fragments);
  fragmentIndex_ = kept;
}

void TCanal::CloseOpenFile(std::string_view tracePrefix) {
  if (port_ < 0) return;
  const bool closed = api_.CloseFile(port_) != 0;
  if (closed && Current() != nullptr) Trace(std::string(tracePrefix) + Current()->Path);
}

std::string TCanal::CameraName() const {
  if (port_ < 0) return {};
  const char* name = api_.GetCameraName(port_);
  return name != nullptr ? std::string(name) : std::string();
}

}  // namespace veltro
