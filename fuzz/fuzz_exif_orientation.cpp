// The EXIF orientation reader, libexif behind it, on any block. Each input is
// given the "Exif\0\0" header the reader requires, so its bytes reach libexif.
#include "ExifOrientation.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> block(header, header + sizeof header);
  block.insert(block.end(), data, data + size);
  const int orientation = exifOrientation(block.data(), block.size());
  if (orientation < 1 || orientation > 8) std::abort();
  return 0;
}
