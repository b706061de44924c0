// Device I/O against a device object of the test: requests completed at
// once or later, cancelled, and the caller's buffer left alone afterwards.
#include "platform/device_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/registry.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

constexpr uint32_t kEcho = 1;  // answers the input reversed, at once
constexpr uint32_t kHeld = 2;  // kept until the test completes it

class TestDevice : public DeviceObject {
 public:
  void control(const std::shared_ptr<IoRequest>& request) override {
    if (request->code() == kEcho) {
      auto in = request->input();
      auto out = request->output();
      const size_t n = std::min(in.size(), out.size());
      for (size_t i = 0; i < n; ++i) out[i] = in[in.size() - 1 - i];
      request->complete(ERROR_SUCCESS, static_cast<uint32_t>(n));
      return;
    }
    if (request->code() == kHeld) {
      std::lock_guard lock(mutex);
      held.push_back(request);
      return;
    }
    request->complete(ERROR_INVALID_FUNCTION, 0);
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<IoRequest>> held;
};

class DeviceIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterDeviceObject("DeviceIoProbe", device_));
  }
  void TearDown() override {
    UnregisterDeviceObject("DeviceIoProbe");
  }
  testing_support::TempFolder temp_;  // and a registry of its own
  std::shared_ptr<TestDevice> device_ = std::make_shared<TestDevice>();
};

TEST_F(DeviceIo, PathsNameRegisteredDevicesOnly) {
  uint32_t error = 0;
  EXPECT_EQ(CreateDeviceFile("DeviceIoProbe", 0, &error), nullptr);
  EXPECT_EQ(error, ERROR_INVALID_NAME);
  EXPECT_EQ(CreateDeviceFile("\\\\.\\NoSuchDevice", 0, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RegisterDeviceObject("deviceioprobe", device_));
  HDEVICE handle = CreateDeviceFile("\\\\.\\DEVICEIOPROBE", 0, &error);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(error, ERROR_SUCCESS);
  EXPECT_TRUE(CloseDevice(handle));
  EXPECT_EQ(DeviceIoControl(nullptr, kEcho, nullptr, 0, nullptr, 0, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceIo, SynchronousRequestsAnswerWhatTheDeviceWrote) {
  HDEVICE handle = CreateDeviceFile("\\\\.\\DeviceIoProbe", 0);
  ASSERT_NE(handle, nullptr);
  const std::array<uint8_t, 3> in{1, 2, 3};
  std::array<uint8_t, 4> out{9, 9, 9, 9};
  uint32_t returned = 0;
  ASSERT_EQ(DeviceIoControl(handle, kEcho, in.data(), 3, out.data(), 4, &returned, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{3, 2, 1, 9}));
  EXPECT_EQ(DeviceIoControl(handle, 77, nullptr, 0, nullptr, 0, &returned, nullptr), ERROR_INVALID_FUNCTION);
  CloseDevice(handle);
}

TEST_F(DeviceIo, OverlappedRequestsRunUntilCompletedOrCancelled) {
  HDEVICE handle = CreateDeviceFile("\\\\.\\DeviceIoProbe", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(handle, nullptr);
  Event event(true, true);
  OVERLAPPED overlapped{&event, nullptr};
  std::array<uint8_t, 4> out{};
  uint32_t n = 0;
  ASSERT_EQ(DeviceIoControl(handle, kHeld, nullptr, 0, out.data(), 4, &n, &overlapped), ERROR_IO_PENDING);
  EXPECT_FALSE(event.wait(0));
  EXPECT_EQ(GetOverlappedResult(handle, &overlapped, &n, false), ERROR_IO_INCOMPLETE);
  {
    auto request = device_->held.back();
    request->output()[0] = 42;
    request->complete(ERROR_SUCCESS, 100);  // capped at the output size
    request->complete(ERROR_GEN_FAILURE, 0);
  }
  EXPECT_TRUE(event.wait(0));
  ASSERT_EQ(GetOverlappedResult(handle, &overlapped, &n, true), ERROR_SUCCESS);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(out[0], 42);

  // Completed at once: the event is set when the call returns.
  const uint8_t in = 5;
  ASSERT_EQ(DeviceIoControl(handle, kEcho, &in, 1, out.data(), 4, &n, &overlapped), ERROR_SUCCESS);
  EXPECT_TRUE(event.wait(0));

  // Cancelled: the caller's buffer is no longer written, even by a device
  // that completes the request afterwards.
  auto buffer = std::make_unique<std::array<uint8_t, 4>>();
  ASSERT_EQ(DeviceIoControl(handle, kHeld, nullptr, 0, buffer->data(), 4, &n, &overlapped), ERROR_IO_PENDING);
  ASSERT_TRUE(CancelIo(handle));
  EXPECT_EQ(GetOverlappedResult(handle, &overlapped, &n, true), ERROR_OPERATION_ABORTED);
  buffer.reset();
  device_->held.back()->output()[0] = 1;
  device_->held.back()->complete(ERROR_SUCCESS, 4);

  // Closing cancels what still runs.
  std::array<uint8_t, 4> last{};
  ASSERT_EQ(DeviceIoControl(handle, kHeld, nullptr, 0, last.data(), 4, &n, &overlapped), ERROR_IO_PENDING);
  auto request = overlapped.request;
  CloseDevice(handle);
  EXPECT_TRUE(request->over());
  EXPECT_TRUE(event.wait(0));
}

TEST_F(DeviceIo, AKernelDriverWithoutItsImageIsNotStarted) {
  // A kernel driver whose image is missing is not started, and the open fails.
  auto service = RegistryKey::Create(RootKey::LocalMachine, "System\\CurrentControlSet\\Services\\NoDriver");
  ASSERT_TRUE(service);
  service->writeDword("Type", 1);
  service->writeString("ImagePath", "System32\\drivers\\NoDriver.sys");
  uint32_t error = 0;
  EXPECT_EQ(CreateDeviceFile("\\\\.\\NoDriverDevice", 0, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

}  // namespace
