// Picture loading for the windows: the decoder is chosen by the file name's
// extension, JPEG goes through libjpeg, the rest through Qt.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <stdexcept>

// Every failure to load a picture: unreadable file, unsupported type, bad or
// truncated data, dimensions beyond what a preview may allocate.
class PictureError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// Loads a picture file (Qt resource paths ":/..." too). The extension, in any
// case, picks the decoder: jpg/jpeg through libjpeg; gif (first frame), bmp
// and ico through Qt; a name without extension through Qt's content sniffing;
// wmf, emf, ani and anything else fail. When fitInto is valid, a picture
// larger than it may be decoded at a reduced size, but never smaller than
// scaling it down into fitInto needs. A JPEG is turned upright by its EXIF
// orientation, and fitInto is the box for the upright picture. Throws
// PictureError on any failure.
QImage loadPicture(const QString& path, QSize fitInto = QSize());
