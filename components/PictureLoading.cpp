#include "PictureLoading.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <jerror.h>

#include "ExifOrientation.h"

namespace {

// Decoded pictures are held as 32-bit pixels; beyond this a preview is not
// worth the memory (400 MB at the cap).
constexpr qint64 kMaxDecodedPixels = 100'000'000;
// A JPEG header may declare up to 65,500 pixels a side while the file holds
// almost no data; refuse what even a scaled decode would spend seconds on.
constexpr qint64 kMaxSourcePixels = qint64(1) << 28;
// libjpeg's own working memory (whole-image buffers of progressive files).
constexpr long kMaxJpegWorkingMemory = 512L * 1024 * 1024;
// A valid progressive file needs a few dozen scans; thousands are an attack
// on decoding time.
constexpr int kMaxJpegScans = 1000;
constexpr size_t kReadChunk = 64 * 1024;

// Everything libjpeg touches lives in this one plain struct, so a longjmp
// back into decodeJpeg() skips no destructor: the frames it unwinds are
// libjpeg's C frames and the trivial callbacks below.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errorManager;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
  QIODevice* device;
  JOCTET buffer[kReadChunk];
  QSize fitInto;
  QImage* out;
  // The first EXIF block among the header's APP1 segments; later segments,
  // and those between the scans, are passed over.
  bool headerRead;
  std::size_t exifSize;
  unsigned char exif[kMaxExifBytes];
  int orientation;
};

JpegJob* jobOf(j_common_ptr cinfo) { return static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void escapeWithMessage(j_common_ptr cinfo) {
  JpegJob* job = jobOf(cinfo);
  (*cinfo->err->format_message)(cinfo, job->message);
  std::longjmp(job->escape, 1);
}

void onJpegError(j_common_ptr cinfo) { escapeWithMessage(cinfo); }

// Warnings that mean the picture data is cut short or damaged end the decode:
// libjpeg would otherwise fill the rest with grey and call it a picture.
// Harmless ones (unknown JFIF revision, stray bytes between markers) pass.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      escapeWithMessage(cinfo);
    default:
      break;
  }
}

void onJpegProgress(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxJpegScans) {
    JpegJob* job = jobOf(cinfo);
    std::snprintf(job->message, sizeof job->message, "zu viele Scans");
    std::longjmp(job->escape, 1);
  }
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) noexcept {
  JpegJob* job = jobOf(reinterpret_cast<j_common_ptr>(cinfo));
  const qint64 got = job->device->read(reinterpret_cast<char*>(job->buffer), kReadChunk);
  if (got <= 0) {
    // End of data: hand libjpeg an end marker, as its own file source does;
    // the warning it raises ends the decode (above).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    job->buffer[0] = 0xFF;
    job->buffer[1] = JPEG_EOI;
    job->source.next_input_byte = job->buffer;
    job->source.bytes_in_buffer = 2;
    return TRUE;
  }
  job->source.next_input_byte = job->buffer;
  job->source.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) noexcept {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    fillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// Marker processor for APP1. The segment's 16-bit length bounds what is kept
// to kMaxExifBytes. The source never suspends, so reading on is safe here.
boolean readApp1(j_decompress_ptr cinfo) noexcept {
  JpegJob* job = jobOf(reinterpret_cast<j_common_ptr>(cinfo));
  jpeg_source_mgr* src = cinfo->src;
  unsigned char lengthBytes[2];
  for (unsigned char& byte : lengthBytes) {
    if (src->bytes_in_buffer == 0) fillInput(cinfo);
    byte = *src->next_input_byte++;
    --src->bytes_in_buffer;
  }
  // The length counts its own two bytes.
  const long length = ((long(lengthBytes[0]) << 8) | lengthBytes[1]) - 2;
  if (length <= 0) return TRUE;
  if (job->headerRead || job->exifSize != 0) {
    skipInput(cinfo, length);
    return TRUE;
  }
  std::size_t kept = 0;
  while (kept < std::size_t(length)) {
    if (src->bytes_in_buffer == 0) fillInput(cinfo);
    const std::size_t part = std::min(src->bytes_in_buffer, std::size_t(length) - kept);
    std::memcpy(job->exif + kept, src->next_input_byte, part);
    src->next_input_byte += part;
    src->bytes_in_buffer -= part;
    kept += part;
  }
  if (isExifBlock(job->exif, kept)) job->exifSize = kept;
  return TRUE;
}

// Picks the smallest libjpeg scale (n/8) whose output still covers the size
// the picture takes once scaled down into fitInto.
void chooseScale(jpeg_decompress_struct& cinfo, QSize fitInto) {
  const QSize source(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  if (!fitInto.isValid() || fitInto.isEmpty()) return;
  if (source.width() <= fitInto.width() && source.height() <= fitInto.height()) return;
  const QSize needed = source.scaled(fitInto, Qt::KeepAspectRatio);
  for (unsigned num = 1; num <= 8; ++num) {
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width >= JDIMENSION(needed.width()) &&
        cinfo.output_height >= JDIMENSION(needed.height()))
      return;
  }
}

// Adobe CMYK JPEGs store inverted values; this is the usual way to show them.
void cmykRowToRgb(const JSAMPLE* in, QRgb* out, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4) {
    const int k = in[3];
    out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
  }
}

// Runs libjpeg over job.device into *job.out. No object with a destructor
// may live in this frame: libjpeg errors arrive here by longjmp.
bool decodeJpeg(JpegJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  cinfo.err = jpeg_std_error(&job.errorManager);
  job.errorManager.error_exit = onJpegError;
  job.errorManager.emit_message = onJpegMessage;
  cinfo.client_data = &job;  // kept by jpeg_create_decompress, needed if it fails
  if (setjmp(job.escape)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
  job.progress.progress_monitor = onJpegProgress;
  cinfo.progress = &job.progress;
  job.source.init_source = initSource;
  job.source.fill_input_buffer = fillInput;
  job.source.skip_input_data = skipInput;
  job.source.resync_to_restart = jpeg_resync_to_restart;
  job.source.term_source = termSource;
  job.source.bytes_in_buffer = 0;
  job.source.next_input_byte = nullptr;
  cinfo.src = &job.source;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, readApp1);

  jpeg_read_header(&cinfo, TRUE);
  job.headerRead = true;
  job.orientation = exifOrientation(job.exif, job.exifSize);
  if (qint64(cinfo.image_width) * cinfo.image_height > kMaxSourcePixels) {
    std::snprintf(job.message, sizeof job.message, "Bild zu groß (%u x %u)", cinfo.image_width,
                  cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
#else
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
  // The box holds the upright picture; the decode is of the stored one.
  chooseScale(cinfo, swapsSides(job.orientation) ? job.fitInto.transposed() : job.fitInto);
  jpeg_calc_output_dimensions(&cinfo);
  if (qint64(cinfo.output_width) * cinfo.output_height > kMaxDecodedPixels) {
    std::snprintf(job.message, sizeof job.message, "Bild zu groß (%u x %u)", cinfo.output_width,
                  cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }

  jpeg_start_decompress(&cinfo);
  *job.out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
  if (job.out->isNull()) {
    std::snprintf(job.message, sizeof job.message, "zu wenig Speicher");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  uchar* const bits = job.out->bits();
  const qsizetype stride = job.out->bytesPerLine();
  JSAMPARRAY cmykRow = nullptr;
  if (cmyk)
    cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         cinfo.output_width * 4, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    uchar* line = bits + stride * cinfo.output_scanline;
    if (cmyk) {
      jpeg_read_scanlines(&cinfo, cmykRow, 1);
      cmykRowToRgb(cmykRow[0], reinterpret_cast<QRgb*>(line), cinfo.output_width);
    } else {
      JSAMPROW row = line;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  // Every pixel is in; a missing end marker does not spoil the picture.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Turns a decoded picture upright by its EXIF orientation.
QImage upright(const QImage& stored, int orientation) {
  const QTransform clockwise = QTransform().rotate(90);
  switch (orientation) {
    case 2:
      return stored.mirrored(true, false);
    case 3:
      return stored.mirrored(true, true);
    case 4:
      return stored.mirrored(false, true);
    case 5:  // mirrored about the diagonal from the top left
      return stored.transformed(clockwise).mirrored(true, false);
    case 6:
      return stored.transformed(clockwise);
    case 7:  // mirrored about the diagonal from the top right
      return stored.transformed(clockwise).mirrored(false, true);
    case 8:
      return stored.transformed(QTransform().rotate(270));
    default:
      return stored;
  }
}

QImage loadJpeg(const QString& path, QSize fitInto) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw PictureError("Bilddatei kann nicht geöffnet werden: " + path.toStdString() + " (" +
                       file.errorString().toStdString() + ")");
  QImage image;
  auto job = std::make_unique<JpegJob>();  // two 64 KiB buffers: not on the stack
  job->device = &file;
  job->fitInto = fitInto;
  job->out = &image;
  if (!decodeJpeg(*job)) {
    throw PictureError("JPEG-Fehler in " + path.toStdString() + ": " + job->message);
  }
  image = upright(image, job->orientation);
  if (image.isNull()) throw PictureError("zu wenig Speicher für " + path.toStdString());
  return image;
}

QImage loadThroughQt(const QString& path, const QByteArray& format, QSize fitInto) {
  QImageReader reader(path, format);
  if (format.isEmpty()) reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(int(kMaxDecodedPixels * 4 / (1024 * 1024)) + 1);
  QSize size = reader.size();
  if (size.isValid() && fitInto.isValid() && !fitInto.isEmpty() &&
      reader.supportsOption(QImageIOHandler::ScaledSize) &&
      (size.width() > fitInto.width() || size.height() > fitInto.height())) {
    size = size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(size);
  }
  if (size.isValid() && qint64(size.width()) * size.height() > kMaxDecodedPixels)
    throw PictureError("Bild zu groß: " + path.toStdString());
  QImage image;
  if (!reader.read(&image))
    throw PictureError("Bilddatei kann nicht gelesen werden: " + path.toStdString() + " (" +
                       reader.errorString().toStdString() + ")");
  // Qt marks a file named "...@2x" as drawn for twice the ratio; a user's
  // photo named so would then be previewed at half its size.
  image.setDevicePixelRatio(1.0);
  return image;
}

// The box in device pixels: what a screen of this ratio shows of it.
QSize devicePixels(QSize logical, qreal devicePixelRatio) {
  if (!logical.isValid() || devicePixelRatio <= 1.0) return logical;
  return QSize(int(std::ceil(logical.width() * devicePixelRatio)),
               int(std::ceil(logical.height() * devicePixelRatio)));
}

constexpr char kDoubleSizeMark[] = "@2x";

}  // namespace

QString pictureVariant(const QString& path, qreal devicePixelRatio) {
  if (devicePixelRatio <= 1.0) return path;
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  const QString base = suffix.isEmpty() ? path : path.chopped(suffix.size() + 1);
  QString variant = base + QLatin1String(kDoubleSizeMark);
  if (!suffix.isEmpty()) variant += QLatin1Char('.') + suffix;
  return QFileInfo(variant).isFile() ? variant : path;
}

QImage loadPictureVariant(const QString& path, QSize fitInto, qreal devicePixelRatio) {
  const QString variant = pictureVariant(path, devicePixelRatio);
  if (variant != path) {
    try {
      // Decoded whole: a reduced decode would change the room it takes, and
      // a @2x drawing is made for the size it is shown at.
      QImage image = loadPicture(variant);
      image.setDevicePixelRatio(2.0);
      return image;
    } catch (const PictureError&) {
      // A damaged sharper drawing is no reason to show nothing.
    }
  }
  return loadPicture(path, fitInto, devicePixelRatio);
}

qreal paintedDevicePixelRatio(const QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  if (engine && engine->paintDevice()) return engine->paintDevice()->devicePixelRatioF();
  return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

QImage loadPicture(const QString& path, QSize logicalFit, qreal devicePixelRatio) {
  const QSize fitInto = devicePixels(logicalFit, devicePixelRatio);
  const QFileInfo info(path);
  // Only a regular file is read: opening a FIFO or a device would wait for a
  // writer, or read for ever, on the UI thread.
  if (!info.isFile()) throw PictureError("Keine Bilddatei: " + path.toStdString());
  const QString suffix = info.suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
    return loadJpeg(path, fitInto);
  if (suffix == QLatin1String("gif") || suffix == QLatin1String("bmp") ||
      suffix == QLatin1String("ico"))
    return loadThroughQt(path, suffix.toLatin1(), fitInto);
  if (suffix.isEmpty()) return loadThroughQt(path, QByteArray(), fitInto);
  // Metafiles and animated cursors have no decoder here; like any other
  // extension they are refused.
  throw PictureError("Unbekannte Dateierweiterung (." + suffix.toStdString() + ")");
}
