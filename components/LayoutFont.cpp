/*
 * Builds a sans-serif QFont of a fixed pixel size, listing families in order so the first one
 * installed is used.
 */
#include "LayoutFont.h"

#include <QStringList>

QFont layoutFont(int pixelSize, bool bold, bool underline) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}
