#include "jpeg_writer.h"

#include "jpeg_session.h"
#include "quenlet/quenlet_api.h"

namespace quenlet {
namespace {

// Writes into the caller's buffer; running out of room ends the session with
// QUENLET_OUTPUT_TOO_SMALL instead of growing anything.
struct FixedDestination {
  jpeg_destination_mgr manager;  // first, so libjpeg's pointer is also ours
  SessionErrors* errors;
};

void StartDestination(j_compress_ptr) {}

boolean DestinationFull(j_compress_ptr cinfo) {
  reinterpret_cast<FixedDestination*>(cinfo->dest)->errors->outputFull = true;
  ERREXIT(cinfo, JERR_BUFFER_SIZE);
  return FALSE;
}

void EndDestination(j_compress_ptr) {}

struct EncodeSession {
  SessionErrors errors;
  jpeg_compress_struct cinfo{};
  FixedDestination destination{};

  EncodeSession() { cinfo.err = InstallSessionErrors(errors, QUENLET_BAD_ARGUMENT); }
  ~EncodeSession() { jpeg_destroy_compress(&cinfo); }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;
};

J_COLOR_SPACE InputSpaceOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::Grey:
      return JCS_GRAYSCALE;
    case SourceLayout::Packed422:
      return JCS_YCbCr;
    case SourceLayout::Bgr:
      return JCS_EXT_BGR;
    default:
      return JCS_EXT_RGB;
  }
}

// One packed 4:2:2 row as Y Cb Cr for each pixel, chroma repeated across
// its pair; the last pixel of an odd row borrows the Cr of the pair before.
void UnpackRow(const uint8_t* packed, uint32_t width, JSAMPROW out) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pair = x / 2 * 4;
    out[3 * x] = packed[2 * x];
    out[3 * x + 1] = packed[pair + 1];
    const bool crPresent = pair + 3 < 2 * width;
    out[3 * x + 2] = crPresent ? packed[pair + 3] : (pair >= 4 ? packed[pair - 1] : 128);
  }
}

void SetSampling(jpeg_compress_struct& cinfo, int32_t subsampling) {
  cinfo.comp_info[0].h_samp_factor = subsampling == QUENLET_SUBSAMPLING_NONE ? 1 : 2;
  cinfo.comp_info[0].v_samp_factor = subsampling == QUENLET_SUBSAMPLING_420 ? 2 : 1;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
}

// REQUIRES: the session's jump buffer is set.
void Encode(EncodeSession& session, const EncodeRequest& request, std::span<uint8_t> output) {
  jpeg_compress_struct& cinfo = session.cinfo;
  jpeg_create_compress(&cinfo);
  LimitSession(reinterpret_cast<j_common_ptr>(&cinfo), nullptr);
  session.destination.errors = &session.errors;
  session.destination.manager.next_output_byte = output.data();
  session.destination.manager.free_in_buffer = output.size();
  session.destination.manager.init_destination = StartDestination;
  session.destination.manager.empty_output_buffer = DestinationFull;
  session.destination.manager.term_destination = EndDestination;
  cinfo.dest = &session.destination.manager;

  cinfo.image_width = request.width;
  cinfo.image_height = request.height;
  cinfo.in_color_space = InputSpaceOf(request.layout);
  cinfo.input_components = request.layout == SourceLayout::Grey ? 1 : 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, request.greyJpeg ? JCS_GRAYSCALE : JCS_YCbCr);
  if (!request.greyJpeg) SetSampling(cinfo, request.subsampling);
  jpeg_set_quality(&cinfo, request.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  JSAMPROW scratch = nullptr;
  if (request.layout == SourceLayout::Packed422) {
    scratch = static_cast<JSAMPROW>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                              static_cast<size_t>(request.width) * 3));
  }
  while (cinfo.next_scanline < request.height) {
    // libjpeg only reads the input rows; its interface is not const.
    JSAMPROW row = const_cast<JSAMPROW>(request.picture + cinfo.next_scanline * request.stride);
    if (scratch != nullptr) {
      UnpackRow(row, request.width, scratch);
      row = scratch;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
}

}  // namespace

int32_t EncodeJpeg(const EncodeRequest& request, std::span<uint8_t> output, uint32_t& written) {
  if (request.layout == SourceLayout::Grey && !request.greyJpeg) return QUENLET_BAD_LAYOUT;
  EncodeSession session;
  if (setjmp(session.errors.jump) != 0) return session.errors.failure;
  Encode(session, request, output);
  written = static_cast<uint32_t>(output.size() - session.destination.manager.free_in_buffer);
  return QUENLET_OK;
}

}  // namespace quenlet
