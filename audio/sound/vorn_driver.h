// The board driver's interface: its device paths and its command requests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/device_io.h"

namespace wrenna {

constexpr uint32_t IOCTL_VORNAUDIO_READ = 0x222002;
constexpr uint32_t IOCTL_VORNAUDIO_COMMAND = 0x222004;

enum VornCommand : uint32_t { kVornInformation = 1, kVornStart = 2, kVornStop = 3, kVornSetLevels = 4 };

constexpr uint32_t kVornHeaderSize = 32;
// Audio bytes of one block above this are taken for a driver fault: the
// block buffers are made from it.
constexpr uint32_t kVornMaxBlockData = 1u << 20;

using VornRecord = std::array<uint32_t, 7>;

// The bytes of one block an information reply describes: 32 header bytes
// and the audio bytes. None for a reply with another header size, no audio
// bytes or more than kVornMaxBlockData of them.
std::optional<uint32_t> VornBlockSize(const VornRecord& reply);

// "\\.\VornaudioDevice<index>"
std::string VornDevicePath(int index);

// Sends one command and takes its reply; false when the driver refused it.
// A short reply (its missing words 0) or one naming another command is
// reported and still counts: the driver took the command.
bool CallVornDriver(platform::HDEVICE device, uint32_t command, uint32_t word1 = 0, uint32_t word2 = 0,
                    VornRecord* reply = nullptr);

}  // namespace wrenna
