// The capture exports for the board ids: the channel table of up to six
// running board channels. Results as the exports document them.
#pragma once

#include <cstdint>

#include "wrenna/wrenna_api.h"

namespace wrenna {

int32_t BoardInitSound(const TCaptureParam& param);
int32_t BoardDoneSound(const TCaptureParam& param);
int32_t BoardRestartSound(const TCaptureParam& param, TCaptureBuffer* buffer);
int32_t BoardChangeParamSound(const TCaptureParam& param);

}  // namespace wrenna
