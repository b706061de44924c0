#include "platform/device_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/loader.h"
#include "platform/log.h"
#include "platform/never_destroyed.h"
#include "platform/registry.h"

namespace platform {

struct DeviceHandleTag {
  std::shared_ptr<DeviceObject> device;
  bool overlapped = false;
  std::mutex mutex;  // requests
  // The handle's requests that may still run.
  std::vector<std::weak_ptr<IoRequest>> requests;
};

namespace {

constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";
constexpr uint32_t kKernelDriver = 1;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

struct Devices {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<DeviceObject>> byName;  // upper-case names
  std::set<std::string> startedServices;                         // upper-case
};

Devices& TheDevices() {
  static NeverDestroyed<Devices> devices;
  return *devices;
}

std::shared_ptr<DeviceObject> Find(std::string_view name) {
  Devices& devices = TheDevices();
  std::lock_guard lock(devices.mutex);
  auto found = devices.byName.find(Upper(name));
  return found == devices.byName.end() ? nullptr : found->second;
}

// "X.sys" in any folder -> "X.dll".
std::string DriverLibraryName(std::string_view imagePath) {
  const size_t slash = imagePath.find_last_of("\\/");
  std::string file(slash == std::string_view::npos ? imagePath : imagePath.substr(slash + 1));
  if (file.size() > 4 && Upper(file.substr(file.size() - 4)) == ".SYS") file.resize(file.size() - 4);
  return file + ".dll";
}

// Starts the kernel drivers of the registry not started yet. One open at a
// time starts them, so that no driver's entry runs twice; a driver may open
// devices from its entry.
void StartKernelDrivers() {
  static NeverDestroyed<std::recursive_mutex> starting;
  std::lock_guard startLock(*starting);
  auto services = RegistryKey::Open(RootKey::LocalMachine, kServicesKey);
  if (!services) return;
  using DriverEntryFn = uint32_t (*)(const char*);
  for (const std::string& service : services->subkeyNames()) {
    {
      Devices& devices = TheDevices();
      std::lock_guard lock(devices.mutex);
      if (devices.startedServices.count(Upper(service))) continue;
    }
    const std::string keyPath = std::string(kServicesKey) + "\\" + service;
    auto key = RegistryKey::Open(RootKey::LocalMachine, keyPath);
    if (!key || key->readDword("Type") != kKernelDriver) continue;
    const auto image = key->readString("ImagePath");
    if (!image) continue;
    ModuleHandle module = LoadLibrary(DriverLibraryName(*image));
    auto entry = GetProc<DriverEntryFn>(module, "DriverEntry");
    const uint32_t started = entry ? entry(keyPath.c_str()) : ERROR_FILE_NOT_FOUND;
    if (started != ERROR_SUCCESS) {
      PlatformLog("driver service " + service + " not started: error " + std::to_string(started));
      if (module) FreeLibrary(module);
      continue;
    }
    Devices& devices = TheDevices();
    std::lock_guard lock(devices.mutex);
    devices.startedServices.insert(Upper(service));
  }
}

std::shared_ptr<IoRequest> Start(HDEVICE device, uint32_t code, const void* in, uint32_t inSize, void* out,
                                 uint32_t outSize, Event* event) {
  std::span<const uint8_t> input(static_cast<const uint8_t*>(in), in ? inSize : 0);
  auto request = std::make_shared<IoRequest>(code, input, out, out ? outSize : 0, event);
  {
    std::lock_guard lock(device->mutex);
    std::erase_if(device->requests, [](const std::weak_ptr<IoRequest>& r) {
      auto held = r.lock();
      return !held || held->over();
    });
    device->requests.push_back(request);
  }
  device->device->control(request);
  return request;
}

}  // namespace

IoRequest::IoRequest(uint32_t code, std::span<const uint8_t> input, void* out, uint32_t outSize, Event* event)
    : code_(code), input_(input.begin(), input.end()), output_(outSize), callerOut_(out), event_(event) {}

void IoRequest::finish(uint32_t error, uint32_t bytes) {
  done_ = true;
  error_ = error;
  bytes_ = bytes;
  if (event_) event_->set();
  over_.notify_all();
}

void IoRequest::complete(uint32_t error, uint32_t bytes) {
  std::lock_guard lock(mutex_);
  if (done_) return;
  bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(output_.size()));
  if (bytes) std::memcpy(callerOut_, output_.data(), bytes);
  finish(error, bytes);
}

bool IoRequest::over() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void IoRequest::cancel() {
  std::lock_guard lock(mutex_);
  if (!done_) finish(ERROR_OPERATION_ABORTED, 0);
}

bool IoRequest::result(uint32_t timeoutMs, uint32_t* error, uint32_t* bytes) const {
  std::unique_lock lock(mutex_);
  auto isOver = [this] { return done_; };
  if (timeoutMs == kInfinite)
    over_.wait(lock, isOver);
  else
    over_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isOver);
  if (!done_) return false;
  *error = error_;
  *bytes = bytes_;
  return true;
}

HDEVICE CreateDeviceFile(std::string_view path, uint32_t flags, uint32_t* error) {
  auto fail = [&](uint32_t code) -> HDEVICE {
    if (error) *error = code;
    return nullptr;
  };
  constexpr std::string_view kPrefix = "\\\\.\\";
  if (!path.starts_with(kPrefix) || path.size() == kPrefix.size()) return fail(ERROR_INVALID_NAME);
  const std::string_view name = path.substr(kPrefix.size());
  std::shared_ptr<DeviceObject> device = Find(name);
  if (!device) {
    StartKernelDrivers();
    device = Find(name);
  }
  if (!device) return fail(ERROR_FILE_NOT_FOUND);
  auto* handle = new DeviceHandleTag;
  handle->device = std::move(device);
  handle->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  if (error) *error = ERROR_SUCCESS;
  return handle;
}

uint32_t DeviceIoControl(HDEVICE device, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned, OVERLAPPED* overlapped) {
  if (returned) *returned = 0;
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  if (device->overlapped && overlapped) {
    if (overlapped->hEvent) overlapped->hEvent->reset();
    overlapped->request = Start(device, code, in, inSize, out, outSize, overlapped->hEvent);
    uint32_t error = 0, bytes = 0;
    if (!overlapped->request->result(0, &error, &bytes)) return ERROR_IO_PENDING;
    if (returned) *returned = bytes;
    return error;
  }
  auto request = Start(device, code, in, inSize, out, outSize, nullptr);
  uint32_t error = 0, bytes = 0;
  request->result(kInfinite, &error, &bytes);
  if (returned) *returned = bytes;
  return error;
}

uint32_t GetOverlappedResult(HDEVICE device, OVERLAPPED* overlapped, uint32_t* transferred, bool wait) {
  if (transferred) *transferred = 0;
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  if (overlapped == nullptr || !overlapped->request) return ERROR_INVALID_PARAMETER;
  uint32_t error = 0, bytes = 0;
  if (!overlapped->request->result(wait ? kInfinite : 0, &error, &bytes)) return ERROR_IO_INCOMPLETE;
  if (transferred) *transferred = bytes;
  return error;
}

bool CancelIo(HDEVICE device) {
  if (device == nullptr) return false;
  std::vector<std::weak_ptr<IoRequest>> requests;
  {
    std::lock_guard lock(device->mutex);
    requests.swap(device->requests);
  }
  for (const auto& request : requests)
    if (auto held = request.lock()) held->cancel();
  return true;
}

bool CloseDevice(HDEVICE device) {
  if (device == nullptr) return false;
  CancelIo(device);
  delete device;
  return true;
}

bool RegisterDeviceObject(std::string_view name, std::shared_ptr<DeviceObject> device) {
  if (name.empty() || !device) return false;
  Devices& devices = TheDevices();
  std::lock_guard lock(devices.mutex);
  return devices.byName.emplace(Upper(name), std::move(device)).second;
}

bool UnregisterDeviceObject(std::string_view name) {
  Devices& devices = TheDevices();
  std::lock_guard lock(devices.mutex);
  return devices.byName.erase(Upper(name)) > 0;
}

}  // namespace platform
