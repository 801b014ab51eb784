// Picture loading for the windows: the decoder is chosen by the file name's
// extension, JPEG goes through libjpeg, the rest through Qt.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <stdexcept>

class QPainter;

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
// scaling it down into fitInto needs on a screen of devicePixelRatio (fitInto
// in the screen's logical pixels). A JPEG is turned upright by its EXIF
// orientation, and fitInto is the box for the upright picture. Throws
// PictureError on any failure.
QImage loadPicture(const QString& path, QSize fitInto = QSize(), qreal devicePixelRatio = 1.0);

// The program's own pictures come drawn twice: "name.ext" and, at twice the
// size, "name@2x.ext" beside it. Above a ratio of 1 this is the @2x file when
// there is one, otherwise path itself.
QString pictureVariant(const QString& path, qreal devicePixelRatio);

// Loads one of the program's own pictures in the variant for a screen of
// devicePixelRatio. A @2x variant is decoded whole and marked with a device
// pixel ratio of 2, so it takes the room the picture itself takes; without
// one, or if it cannot be decoded, the picture itself is loaded as
// loadPicture() does.
QImage loadPictureVariant(const QString& path, QSize fitInto, qreal devicePixelRatio);

// The device pixel ratio a painter draws at: that of the device its pixels go
// to, also when a widget is rendered into an image of another ratio.
qreal paintedDevicePixelRatio(const QPainter& painter);
