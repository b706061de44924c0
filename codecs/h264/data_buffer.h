// Reference-counted byte buffers (IDataBuffer). Counts change atomically;
// the bytes themselves belong to whoever holds the buffer.
#pragma once

#include <cstdint>

#include "fennick/fennick_api.h"

namespace fennick {

// A buffer of capacity bytes, size 0, count 1: 0; -15 for a null out or a
// capacity of 0; -16 above kMaxDataBufferBytes or without memory. The data
// is 64-byte aligned and followed by 64 zero bytes, as the codec wants.
int32_t CreateDataBuffer(uint32_t capacity, IDataBuffer** out);

// Whether the caller's reference is the buffer's only one, so that nobody
// else can be reading its bytes. REQUIRES: the caller holds a reference.
bool HeldByCallerAlone(IDataBuffer* buffer);

// Buffers alive in the process; tests check it returns to its start.
int32_t LiveDataBuffers();

}  // namespace fennick
