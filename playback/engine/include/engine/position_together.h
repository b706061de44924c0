// Positions several ports at once: each port's positioning (and the decode
// of its chain up to the frame asked) runs on a thread of its own, as many
// threads as the process may use processors (its CPU affinity and
// quota, not the machine's cores), the calling thread among them. A seek of
// sixteen cameras then takes about as long as the slowest camera's chain,
// not the sum of all chains.
//
// Thread-safety: the engines must be safe to position from any thread (they
// are); the caller must not close them while this runs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/play_engine.h"

namespace brisca {

// Threads PositionTogether uses at most: the processors the process may
// use, at least 1.
int32_t PositioningThreads();

// Runs position once on every engine, spread over PositioningThreads()
// threads; returns when every call has returned. An exception of one call
// does not stop the others: the first one is rethrown once all have ended.
void PositionTogether(std::span<PlayEngine* const> engines, const std::function<void(PlayEngine&)>& position);

}  // namespace brisca
