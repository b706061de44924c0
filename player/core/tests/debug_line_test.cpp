// The debug-window line on the wire: the bytes the viewer receives.
#include "veltro/debug_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

using namespace veltro;

namespace {

struct Received {
  platform::WPARAM sender;
  uintptr_t tick;
  uint32_t size;
  std::vector<uint8_t> bytes;
};

class DebugViewer {
 public:
  DebugViewer()
      : window(platform::CreateMessageWindow(
            [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
              if (message == platform::WM_COPYDATA) {
                const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
                const auto* bytes = static_cast<const uint8_t*>(data->lpData);
                lines.push_back({wParam, data->dwData, data->cbData, {bytes, bytes + data->cbData}});
              }
              return platform::LRESULT{1};
            },
            std::string(kDebugViewerTitle))) {}
  ~DebugViewer() { platform::DestroyWindow(window); }
  platform::HWND window;
  std::vector<Received> lines;
};

platform::HWND FakeSender() { return reinterpret_cast<platform::HWND>(uintptr_t{0x5150}); }

TEST(DebugLine, IsALengthByteAndTheTextWithTheSenderAndTickCount) {
  DebugViewer viewer;
  ASSERT_EQ(TDebugWindowLink::FindViewer(), viewer.window);
  TDebugWindowLink link(viewer.window, FakeSender());
  const uint32_t before = platform::GetTickCount();
  EXPECT_TRUE(link.SendDebugLine("Debug Start"));
  ASSERT_EQ(viewer.lines.size(), 1u);
  const Received& line = viewer.lines[0];
  EXPECT_EQ(line.sender, reinterpret_cast<platform::WPARAM>(FakeSender()));
  EXPECT_GE(line.tick, before);
  EXPECT_LE(line.tick, platform::GetTickCount());
  const std::vector<uint8_t> expected = {11, 'D', 'e', 'b', 'u', 'g', ' ', 'S', 't', 'a', 'r', 't'};
  EXPECT_EQ(line.size, 12u);
  EXPECT_EQ(line.bytes, expected);
}

TEST(DebugLine, ALongTextIsCutToItsFirst255Characters) {
  DebugViewer viewer;
  TDebugWindowLink link(viewer.window, FakeSender());
  std::string text(300, 'x');
  text[254] = 'L';
  text[255] = 'C';
  EXPECT_TRUE(link.SendDebugLine(text));
  ASSERT_EQ(viewer.lines.size(), 1u);
  EXPECT_EQ(viewer.lines[0].size, 256u);
  EXPECT_EQ(viewer.lines[0].bytes[0], 255);
  EXPECT_EQ(viewer.lines[0].bytes.back(), 'L');
}

TEST(DebugLine, PortAndTraceLinesHaveTheirForms) {
  DebugViewer viewer;
  TDebugWindowLink link(viewer.window, FakeSender());
  link.SendPortDebugLine(7, "OpenFile: a.frg");
  link.SendTraceLine("Main", "Create", "begin");
  ASSERT_EQ(viewer.lines.size(), 2u);
  auto text = [](const Received& r) { return std::string(r.bytes.begin() + 1, r.bytes.end()); };
  EXPECT_EQ(text(viewer.lines[0]), "Port 7 - OpenFile: a.frg");
  EXPECT_EQ(text(viewer.lines[1]), "Main - Create - begin");
}

TEST(DebugLine, AViewerThatClosedStopsEveryLaterLine) {
  auto viewer = std::make_unique<DebugViewer>();
  TDebugWindowLink link(viewer->window, FakeSender());
  EXPECT_TRUE(link.SendDebugLine("one"));
  viewer.reset();
  EXPECT_FALSE(link.SendDebugLine("two"));
  EXPECT_EQ(link.Viewer(), nullptr);
  DebugViewer later;
  EXPECT_FALSE(link.SendDebugLine("three")) << "a viewer started later is not looked for";
  EXPECT_TRUE(later.lines.empty());
}

TEST(DebugLine, WithoutAViewerNothingIsSent) {
  TDebugWindowLink link;
  EXPECT_FALSE(link.SendDebugLine("nothing"));
}

}  // namespace
