// The EXIF orientation of a photo, read with libexif from the payload of a
// JPEG's APP1 segment. Plain C++ over bytes (no Qt), so the fuzz build, which
// has no Qt, runs it too.
#pragma once

#include <cstddef>

// The most bytes handed to libexif: all that a JPEG segment's 16-bit length
// can hold. A longer block is refused, never cut.
constexpr std::size_t kMaxExifBytes = 64 * 1024;

// True when an APP1 payload (the bytes after the segment's length field) is
// an EXIF block, i.e. starts with "Exif\0\0". APP1 also carries XMP.
bool isExifBlock(const unsigned char* payload, std::size_t size);

// The Orientation tag of the picture (IFD0), 1 to 8:
//   1 as stored, 2 mirrored left-right, 3 turned 180 degrees, 4 mirrored
//   top-bottom, 5 transposed, 6 to be turned 90 degrees clockwise,
//   7 transversed, 8 to be turned 90 degrees anticlockwise.
// A payload that is not EXIF, is damaged or longer than kMaxExifBytes, a
// missing tag, a tag of the wrong type and values outside 1..8 all give 1.
int exifOrientation(const unsigned char* payload, std::size_t size);

// Orientations 5 to 8 turn the picture on its side: width and height swap.
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
