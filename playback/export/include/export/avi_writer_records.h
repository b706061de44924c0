// The records the AVI writer takes: the bitmap header of a written picture
// and the compressor options, as the platform lays them out.
#pragma once

#include "platform/compressor_dialog.h"
#include "platform/gdi.h"

using BITMAPINFOHEADER = platform::BITMAPINFOHEADER;
using AVICOMPRESSOPTIONS = platform::AVICOMPRESSOPTIONS;
