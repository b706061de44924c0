// The exports of libPellum.so, the AVI writer: one video stream of 25
// pictures a second, compressed by the process-wide compressor options, and
// an optional PCM sound stream.
//
// Thread-safety: none. The library starts no threads and takes no locks;
// its callers use it from one thread at a time.
#pragma once

#include <cstdint>

#include "platform/compressor_dialog.h"
#include "platform/gdi.h"
#include "platform/wave_out.h"

using AVICOMPRESSOPTIONS = platform::AVICOMPRESSOPTIONS;
using BITMAPINFOHEADER = platform::BITMAPINFOHEADER;
using WAVEFORMATEX = platform::WAVEFORMATEX;

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(AVICOMPRESSOPTIONS) == 56);

// Compressors by fccHandler: "DIB " (raw bottom-up rows), "MJPG", MPEG-4
// part 2 ("FMP4", "XVID", "DIVX", "DX50", "MP4V"), H.264 ("H264", "X264").
constexpr uint32_t kPellumDib = 0x20424944;  // "DIB "

// The largest width and height a file or a picture may have.
constexpr int32_t kPellumMaxSide = 8192;

class CAviFile;

extern "C" {

// 0; -1 when the temporary file beside the program cannot be made.
int32_t InitVideoForWindows();
// Deletes the temporary file. 0.
int32_t DeinitVideoForWindows();
// A new file of width x height (each 1..kPellumMaxSide) compressed with the
// current options, with a PCM sound stream when format is given; null on
// failure (the partly written file may stay on disk).
CAviFile* CreateAviFile(const char* path, int32_t width, int32_t height, const WAVEFORMATEX* format);
// Finishes the file and deletes the object. 0; -1 for null or when the file
// could not be finished.
int32_t CloseAviFile(CAviFile* file);
// Writes one picture (24-bit, or 8-bit with its palette after the header;
// rows of either direction; scaled to the file's size when it differs) at
// the frame position time div 40 ms, or after the last position when that
// is not later; positions skipped stay empty. pixels holds bytes bytes and
// is never written. 0, or -1 (also for a gap the file has no room for; the
// file then stays whole).
int32_t WriteDibToAviFile(CAviFile* file, const void* pixels, int32_t bytes, const BITMAPINFOHEADER* header,
                          uint32_t timeMs);
// Writes PCM samples (whole blocks) at the end of the sound stream; a sound
// stream that lags its time by more than 1/8 s is first filled with silence.
// The format must be the file's (the first one sets it). 0, or -1 (also when
// the silence would take the stream past 2^32 blocks or the file past its
// room; the file then stays whole).
int32_t WriteWaveToAviFile(CAviFile* file, const void* samples, int32_t bytes, const WAVEFORMATEX* format,
                           uint32_t timeMs);
// Shows the compressor chooser. 0 when it was confirmed, else -1.
int32_t SetOptionsAviFile();
// The process-wide options record.
AVICOMPRESSOPTIONS* GetOptionsAviFile();
// Copies the caller's options, without its format and parameter data; a
// handler of 0 becomes "DIB ". 0; -1 for null.
int32_t SetOptParamAviFile(const AVICOMPRESSOPTIONS* options);

}  // extern "C"
