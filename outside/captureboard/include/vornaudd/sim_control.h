// The simulated board driver's control exports, for tests: what each board
// device received, and faults it is told to make. Boards are numbered as
// their devices "VornaudioDevice<n>"; a number with no device does nothing.
//
// Each board is configured in the registry before the driver starts, in
// HKLM "System\CurrentControlSet\Services\Vornaudd\Parameters\Device<n>"
// (n 0 to 5), DWORD values: "AudioId", "Channel", "DataBytes" (audio bytes a
// block), "SamplesPerSec", "BitsPerSample", and optional "Ready" (1) and
// "HeaderSize" (32). While started, a board completes one pending read each
// block duration: a 32-byte header (block number, bits, rate, FILETIME low
// and high, three zero words) and audio bytes, byte i of block k being
// VornSimAudioByte(k, i).
#pragma once

#include <cstdint>

namespace vornaudd {

constexpr uint32_t kCommandCode = 0x222004;
constexpr uint32_t kReadCode = 0x222002;

// What the next request of one command number gets (once).
enum CommandFault : int32_t {
  kCommandFails = 1,      // the request fails
  kReplyShort = 2,        // the reply has 20 bytes
  kReplyOtherNumber = 3,  // word 0 of the reply is another command's
};

enum ReadMode : int32_t {
  kReadsNormal = 0,
  kNextReadFails = 1,     // completes at once with an error
  kNextReadShort = 2,     // completes with half the bytes
  kReadsHeld = 3,         // no read completes until reads are normal again
};

inline uint8_t VornSimAudioByte(uint32_t block, uint32_t index) {
  return static_cast<uint8_t>(block * 31 + index);
}

}  // namespace vornaudd

extern "C" {
// The commands board n received, oldest first, three words each (command,
// word 1, word 2) into records; answers how many there were (at most max
// are written).
int32_t VornSimCommands(int32_t board, uint32_t* records, int32_t max);
void VornSimClearCommands(int32_t board);
void VornSimFaultCommand(int32_t board, uint32_t command, int32_t fault);
void VornSimSetReads(int32_t board, int32_t mode);
// Reads that run (neither completed nor cancelled), one at most a handle.
int32_t VornSimPendingReads(int32_t board);
}

using VornSimCommandsFn = int32_t (*)(int32_t, uint32_t*, int32_t);
using VornSimBoardFn = void (*)(int32_t);
using VornSimFaultCommandFn = void (*)(int32_t, uint32_t, int32_t);
using VornSimSetReadsFn = void (*)(int32_t, int32_t);
using VornSimPendingReadsFn = int32_t (*)(int32_t);
