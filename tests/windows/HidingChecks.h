// The small windows are kept for the whole run: "OK" only hides them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

inline void expectOkHidesAndWindowShowsAgain(QWidget& window, QAbstractButton* ok) {
  window.show();
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));

  window.show();
  EXPECT_TRUE(window.isVisible());
}
