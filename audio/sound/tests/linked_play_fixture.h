// The play exports linked into the test: a fixture with the client window,
// the fake Trasset loaded into the test's bridge, and g721 bound once.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "diagnostics/diag_bridge.h"
#include "g721_binding.h"
#include "play_fixture.h"

namespace wrenna_tests {

inline const bool kG721Bound = wrenna::BindG721() == 0;

class LinkedPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSound);
    ASSERT_TRUE(kG721Bound);
    // A slot that opens clears the failure a previous test may have left
    // remembered, so each test sees its first failure written.
    TPlayParam clear = Param(2);
    ASSERT_EQ(Init(clear), 0);
    ASSERT_EQ(kpxDonePlay(&clear), 0);
    platform::SetNullWaveOutRecording(true);
    trasset_ = std::make_unique<FakeTrasset>();
    LoadDiagLibrary();
  }
  void TearDown() override {
    FreeDiagLibrary();
    trasset_.reset();
    TPlayParam slot = Param(2);
    kpxDonePlay(&slot);
    platform::SetNullWaveOutRecording(false);
  }

  int32_t Init(TPlayParam& param) {
    param.hWndCallback = window_.handle();
    return kpxInitPlay(&param);
  }
  int32_t Change(TPlayParam& param) {
    param.hWndCallback = window_.handle();
    return kpxChangeParamPlay(&param);
  }
  static int32_t Play(TPlayParam& param, const Bytes& block) {
    return kpxPlayBuffer(&param, block.data(), static_cast<uint32_t>(block.size()));
  }
  std::vector<Line> lines() const { return Lines(*trasset_); }
  std::vector<Line> linesSince(size_t before) const {
    const std::vector<Line> all = lines();
    return {all.begin() + static_cast<ptrdiff_t>(before), all.end()};
  }

  ClientWindow window_{&kpxOnFreeBuffer};
  std::unique_ptr<FakeTrasset> trasset_;
};

}  // namespace wrenna_tests
