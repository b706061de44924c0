// The encoder object as clients reach it: made through its export, its
// headers given back through FreeHeader.
#include <gtest/gtest.h>

#include "encoder_client.h"
#include "fennick/fennick_api.h"
#include "platform/loader.h"

namespace fennick_tests {
namespace {

// One picture is enough for a packet, so each header kind is made once and freed through
// FreeHeader. The final fRelease reaching zero shows that both headers gave up their references to
// the encoder.
TEST(EncoderExports, EncoderMadeAndItsHeadersFreedThroughTheLibrary) {
  platform::ModuleHandle module = platform::LoadLibrary("Fennick.dll");
  ASSERT_NE(nullptr, module);
  auto factory = platform::GetProc<GetObjectH264EncoderFn>(module, "GetObjectH264Encoder");
  auto freeHeader = platform::GetProc<FreeHeaderFn>(module, "FreeHeader");
  ASSERT_TRUE(factory && freeHeader);
  EXPECT_EQ(kFennickBadArgument, factory(nullptr));
  IObjectH264Encoder* encoder = nullptr;
  ASSERT_EQ(0, factory(&encoder));
  ASSERT_EQ(0, encoder->fInitialize(2, 3));
  const Bytes bytes = MakePackedPicture(64, 64, 0, 0);
  CODEC_HEADER picture = PictureHeader(bytes, 64, 64, 0);
  CODEC_HEADER* token = nullptr;
  ASSERT_EQ(0, encoder->fPutPicture(&picture, &token));
  ASSERT_NE(nullptr, token);
  // The owner is held as the common base interface, so the encoder pointer is cast before
  // comparing; with several bases the addresses could differ.
  EXPECT_EQ(static_cast<ICommonObject*>(encoder), token->owner);
  ASSERT_EQ(0, encoder->fGetPicture(token));
  ASSERT_EQ(0, encoder->fEncoder(token));
  CODEC_HEADER* output = token->linkedHeader;
  ASSERT_NE(nullptr, output);
  ASSERT_NE(nullptr, output->packets);
  EXPECT_EQ(0, freeHeader(output));
  // The output is freed separately, and the link is cleared so that freeing the token does not
  // meet it again.
  token->linkedHeader = nullptr;
  EXPECT_EQ(0, freeHeader(token));
  EXPECT_EQ(kFennickBadArgument, freeHeader(token)) << "given back already";
  EXPECT_EQ(0, encoder->fRelease()) << "every header's reference was dropped";
  platform::FreeLibrary(module);
}

}  // namespace
}  // namespace fennick_tests
