// A stream decoder object per test that must give back every buffer, node,
// chain and object reference by the end of the test.
#pragma once

#include <gtest/gtest.h>

#include "data_buffer.h"
#include "events_heap.h"
#include "object_h264_decoder.h"

namespace fennick_tests {

class DecoderObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffers_ = fennick::LiveDataBuffers();
    events_ = fennick::LiveEvents();
    chains_ = fennick::OutstandingChains();
    ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&decoder_));
    ASSERT_EQ(0, decoder_->fInitialize(2, 0x100000, 0));
  }
  void TearDown() override {
    EXPECT_EQ(0, decoder_->fRelease()) << "a header still holds the object";
    EXPECT_EQ(buffers_, fennick::LiveDataBuffers());
    EXPECT_EQ(events_, fennick::LiveEvents());
    EXPECT_EQ(chains_, fennick::OutstandingChains());
  }
  IObjectH264Decoder* decoder_ = nullptr;

 private:
  int32_t buffers_ = 0;
  int32_t events_ = 0;
  int32_t chains_ = 0;
};

}  // namespace fennick_tests
