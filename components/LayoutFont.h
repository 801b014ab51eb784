// The fonts of the window layouts: pixel sizes for 8 pt and 10 pt at 96 dpi.
#pragma once

#include <QFont>

// "MS Sans Serif" where installed, else a sans-serif of the same pixel height.
QFont layoutFont(int pixelSize, bool bold = false, bool underline = false);
constexpr int kSmallPixels = 11;  // 8 pt at 96 dpi
constexpr int kLargePixels = 13;  // 10 pt at 96 dpi
