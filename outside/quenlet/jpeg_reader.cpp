#include "jpeg_reader.h"

#include <algorithm>
#include <array>

#include "jpeg_session.h"
#include "quality_estimate.h"
#include "quenlet/quenlet_api.h"
#include "ycbcr_packing.h"

namespace quenlet {
namespace {

// Row pointers handed to libjpeg per call when it writes straight into the
// caller's picture.
constexpr uint32_t kRowsPerCall = 16;

// One decompression with its error state. The struct starts zeroed, so
// destroying it is safe even when creation itself failed.
struct DecodeSession {
  SessionErrors errors;
  jpeg_decompress_struct cinfo{};
  jpeg_progress_mgr progress{};

  DecodeSession() { cinfo.err = InstallSessionErrors(errors, QUENLET_DAMAGED); }
  ~DecodeSession() { jpeg_destroy_decompress(&cinfo); }
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;
};

bool StartsLikeJpeg(std::span<const uint8_t> data) { return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

int32_t ColorOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return QUENLET_COLOR_GREY;
    case JCS_YCbCr:
      return QUENLET_COLOR_YCBCR;
    case JCS_RGB:
      return QUENLET_COLOR_RGB;
    default:
      return QUENLET_COLOR_OTHER;
  }
}

int32_t SubsamplingOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components == 1) return QUENLET_SUBSAMPLING_NONE;
  if (cinfo.num_components != 3) return QUENLET_SUBSAMPLING_OTHER;
  const jpeg_component_info* c = cinfo.comp_info;
  for (int i = 1; i < 3; ++i) {
    if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) return QUENLET_SUBSAMPLING_OTHER;
  }
  if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) return QUENLET_SUBSAMPLING_NONE;
  if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) return QUENLET_SUBSAMPLING_422;
  if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) return QUENLET_SUBSAMPLING_420;
  return QUENLET_SUBSAMPLING_OTHER;
}

uint32_t QualityOf(const jpeg_decompress_struct& cinfo) {
  const int number = cinfo.comp_info[0].quant_tbl_no;
  if (number < 0 || number >= NUM_QUANT_TBLS || cinfo.quant_tbl_ptrs[number] == nullptr) return 0;
  std::array<uint16_t, 64> table;
  std::copy_n(cinfo.quant_tbl_ptrs[number]->quantval, 64, table.begin());
  return EstimateQuality(table);
}

// REQUIRES: the session's jump buffer is set.
void ReadHeader(DecodeSession& session, std::span<const uint8_t> data, JpegParameters& parameters) {
  jpeg_create_decompress(&session.cinfo);
  LimitSession(reinterpret_cast<j_common_ptr>(&session.cinfo), &session.progress);
  jpeg_mem_src(&session.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&session.cinfo, TRUE);
  const jpeg_decompress_struct& cinfo = session.cinfo;
  parameters.width = cinfo.image_width;
  parameters.height = cinfo.image_height;
  parameters.channels = static_cast<uint32_t>(cinfo.num_components);
  parameters.color = ColorOf(cinfo.jpeg_color_space);
  parameters.subsampling = SubsamplingOf(cinfo);
  parameters.quality = QualityOf(cinfo);
}

bool CanProduce(PictureLayout layout, J_COLOR_SPACE source) {
  const bool greyOrYcc = source == JCS_GRAYSCALE || source == JCS_YCbCr;
  return layout == PictureLayout::Packed422 ? greyOrYcc : greyOrYcc || source == JCS_RGB;
}

uint8_t* RowStart(const PictureTarget& target, JDIMENSION row) { return target.bytes + row * target.stride; }

// Grey and 24-bit layouts: libjpeg writes exactly width x components bytes
// a row, straight into the picture.
void DecodeDirect(j_decompress_ptr cinfo, const PictureTarget& target) {
  switch (target.layout) {
    case PictureLayout::Grey:
      cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case PictureLayout::Bgr:
      cinfo->out_color_space = JCS_EXT_BGR;
      break;
    default:
      cinfo->out_color_space = JCS_EXT_RGB;
  }
  jpeg_start_decompress(cinfo);
  JSAMPROW rows[kRowsPerCall];
  while (cinfo->output_scanline < target.height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, target.height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = RowStart(target, first + i);
    if (jpeg_read_scanlines(cinfo, rows, count) == 0) ERREXIT(cinfo, JERR_CANT_SUSPEND);
  }
}

bool FitsRawPath(const jpeg_decompress_struct& cinfo) {
  if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3) return false;
  const int32_t subsampling = SubsamplingOf(cinfo);
  return subsampling != QUENLET_SUBSAMPLING_OTHER;
}

// The usual YCbCr samplings: the component planes come out as coded, with no
// upsampling or colour conversion, and are packed row by row.
void DecodeRawPacked(j_decompress_ptr cinfo, const PictureTarget& target) {
  cinfo->raw_data_out = TRUE;
  jpeg_start_decompress(cinfo);
  const int rowsPerCall = cinfo->max_v_samp_factor * DCTSIZE;
  JSAMPARRAY planes[3];
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = cinfo->comp_info[c];
    const JDIMENSION blocks =
        (component.width_in_blocks + component.h_samp_factor - 1) / component.h_samp_factor * component.h_samp_factor;
    planes[c] = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, blocks * DCTSIZE,
                                            static_cast<JDIMENSION>(component.v_samp_factor * DCTSIZE));
  }
  const bool halved = cinfo->comp_info[0].h_samp_factor == 2;
  const int rowsPerChromaRow = cinfo->comp_info[0].v_samp_factor;
  while (cinfo->output_scanline < target.height) {
    const JDIMENSION first = cinfo->output_scanline;
    if (jpeg_read_raw_data(cinfo, planes, static_cast<JDIMENSION>(rowsPerCall)) == 0) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    const JDIMENSION count = std::min<JDIMENSION>(static_cast<JDIMENSION>(rowsPerCall), target.height - first);
    for (JDIMENSION r = 0; r < count; ++r) {
      const JSAMPROW y = planes[0][r];
      const JSAMPROW cb = planes[1][r / rowsPerChromaRow];
      const JSAMPROW cr = planes[2][r / rowsPerChromaRow];
      if (halved) {
        PackHalvedChroma(y, cb, cr, target.width, RowStart(target, first + r));
      } else {
        PackFullChroma(y, cb, cr, 1, target.width, RowStart(target, first + r));
      }
    }
  }
}

// Grey pictures and unusual samplings: full rows from libjpeg, packed.
void DecodeRowsPacked(j_decompress_ptr cinfo, const PictureTarget& target) {
  const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_start_decompress(cinfo);
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               target.width * (grey ? 1 : 3), 1);
  while (cinfo->output_scanline < target.height) {
    const JDIMENSION at = cinfo->output_scanline;
    if (jpeg_read_scanlines(cinfo, row, 1) != 1) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    if (grey) {
      PackGrey(row[0], target.width, RowStart(target, at));
    } else {
      PackFullChroma(row[0], row[0] + 1, row[0] + 2, 3, target.width, RowStart(target, at));
    }
  }
}

}  // namespace

uint32_t BytesPerPixel(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::Grey:
      return 1;
    case PictureLayout::Packed422:
      return 2;
    default:
      return 3;
  }
}

int32_t ReadJpegParameters(std::span<const uint8_t> data, JpegParameters& parameters) {
  if (!StartsLikeJpeg(data)) return QUENLET_NOT_JPEG;
  DecodeSession session;
  if (setjmp(session.errors.jump) != 0) return session.errors.failure;
  ReadHeader(session, data, parameters);
  return QUENLET_OK;
}

int32_t ReadJpegPicture(std::span<const uint8_t> data, const PictureTarget& target, JpegParameters& parameters) {
  if (!StartsLikeJpeg(data)) return QUENLET_NOT_JPEG;
  DecodeSession session;
  if (setjmp(session.errors.jump) != 0) return session.errors.failure;
  ReadHeader(session, data, parameters);
  j_decompress_ptr cinfo = &session.cinfo;
  if (cinfo->image_width != target.width || cinfo->image_height != target.height) return QUENLET_SIZE_MISMATCH;
  if (!CanProduce(target.layout, cinfo->jpeg_color_space)) return QUENLET_BAD_LAYOUT;
  if (target.layout != PictureLayout::Packed422) {
    DecodeDirect(cinfo, target);
  } else if (FitsRawPath(*cinfo)) {
    DecodeRawPacked(cinfo, target);
  } else {
    DecodeRowsPacked(cinfo, target);
  }
  return session.errors.warnings > 0 ? QUENLET_CORRUPT_DATA : QUENLET_OK;
}

}  // namespace quenlet
