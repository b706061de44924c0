/*
 * Copies the device lists the SDK reports into reference-counted lists and keeps the latest as the
 * current one. A report builds its list without the lock, then swaps it in under listMutex; the
 * library's reference to the old list is dropped afterwards. Readers get the current list with a
 * reference of their own.
 */
#include "usb_device_list.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "diagnostics/diag_bridge.h"

namespace wrenna {
namespace {

// Starts with the maker's one reference; the private destructor leaves Release as the way to
// destroy it.
class UsbAudioDevices final : public TUsbAudioDevices {
 public:
  explicit UsbAudioDevices(std::vector<TUsbDeviceDesc> records) : records_(std::move(records)) {
    data_.Count = static_cast<uint32_t>(records_.size());
    // The pointers lead into records_, which must not grow or move after this.
    for (size_t i = 0; i < records_.size(); ++i) data_.Records[i] = &records_[i];
  }

  int32_t Release() override {
    // fetch_sub gives the count before the drop: 1 means this was the last reference, so count is
    // 0 and the list goes.
    const int32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }
  int32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  TUsbDeviceList* GetData() override { return &data_; }

 private:
  ~UsbAudioDevices() = default;

  std::atomic<int32_t> refs_{1};
  TUsbDeviceList data_{};
  std::vector<TUsbDeviceDesc> records_;
};

std::mutex listMutex;
TUsbAudioDevices* current = nullptr;  // guarded by listMutex

void Replace(TUsbAudioDevices* next) {
  TUsbAudioDevices* old;
  {
    std::lock_guard lock(listMutex);
    old = current;
    current = next;
  }
  if (old != nullptr) old->Release();
}

}  // namespace

TUsbAudioDevices* MakeUsbAudioDevices(const TUsbSdkDeviceList& reported) {
  DIAG_ASSERT_MSG(reported.Count <= kUsbSdkListCapacity, "uUsbAudio: device list count");
  const uint32_t listed = std::min(reported.Count, kUsbSdkListCapacity);
  try {
    std::vector<TUsbDeviceDesc> records;
    records.reserve(kWrennaUsbDevicesListed);
    // Skipped records do not use up places: the limit counts the records taken.
    for (uint32_t i = 0; i < listed && records.size() < kWrennaUsbDevicesListed; ++i) {
      const TUsbDeviceDesc* record = reported.Records[i];
      DIAG_ASSERT_MSG(record != nullptr, "uUsbAudio: device record missing");
      if (record == nullptr || record->Kind != kUsbDeviceKindAudio) continue;
      records.push_back(*record);
      // The client reads them as NUL-terminated texts, whatever the SDK sent.
      records.back().Key[sizeof(record->Key) - 1] = '\0';
      records.back().DisplayName[sizeof(record->DisplayName) - 1] = '\0';
    }
    return new UsbAudioDevices(std::move(records));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t UsbListReported(int32_t, int32_t, int32_t, const TUsbSdkDeviceList* list) {
  DIAG_ASSERT_MSG(list != nullptr, "uUsbAudio: device list missing");
  if (list == nullptr) return 0;
  // Out of memory: the last list stays.
  if (TUsbAudioDevices* next = MakeUsbAudioDevices(*list)) Replace(next);
  return 0;
}

TUsbAudioDevices* CurrentUsbAudioDevices() {
  std::lock_guard lock(listMutex);
  // Under the lock, or Replace could release the last reference between the read and the AddRef.
  if (current != nullptr) current->AddRef();
  return current;
}

void ForgetUsbAudioDevices() { Replace(nullptr); }

}  // namespace wrenna
