/*
 * Checks an APP1 payload for the EXIF header and reads the Orientation tag from IFD0 with libexif,
 * giving 1 for anything it cannot read. The ExifData is held in a unique_ptr whose deleter drops
 * libexif's reference, so each early return frees it.
 */
#include "ExifOrientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

struct ExifDataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

bool isExifBlock(const unsigned char* payload, std::size_t size) {
  // The size test comes first, so memcmp never reads past a shorter payload such as one of 4
  // bytes.
  return size >= sizeof kExifHeader && std::memcmp(payload, kExifHeader, sizeof kExifHeader) == 0;
}

int exifOrientation(const unsigned char* payload, std::size_t size) {
  // Without the header libexif would go looking for JPEG markers itself.
  if (!isExifBlock(payload, size) || size > kMaxExifBytes) return 1;
  const std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
  if (!data) return 1;
  // Only reading: no mandatory tags added or entries "fixed" after loading.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), payload, static_cast<unsigned>(size));
  const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || !entry->data ||
      entry->size < 2)
    return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  // A stored 0 or 9 gives 1, the same as a missing tag.
  return value >= 1 && value <= 8 ? value : 1;
}
