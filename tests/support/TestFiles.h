// Files for one test in a temporary folder of its own, removed with it: the
// Qt counterpart of TempDir for the widget tests. A file that cannot be made
// fails the test (non-fatally) and still gives its path.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <string>

class TestFiles {
 public:
  TestFiles() { EXPECT_TRUE(dir_.isValid()); }

  // Writes a file of exactly these bytes and returns its path.
  QString write(const QString& name, const QByteArray& bytes) {
    return write(name, bytes.constData(), bytes.size());
  }
  QString write(const QString& name, const std::string& bytes) {
    return write(name, bytes.data(), static_cast<qint64>(bytes.size()));
  }
  QString write(const QString& name, const char* text) {
    return write(name, text, static_cast<qint64>(std::char_traits<char>::length(text)));
  }
  // A file of exactly `size` bytes, all zero, sparse where the file system
  // allows, so that even gigabytes cost nothing.
  QString sized(const QString& name, qint64 size) {
    const QString path = this->path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size)) << path.toStdString();
    return path;
  }
  // The path of a file in the folder, whether it exists or not.
  QString path(const QString& name) const { return dir_.filePath(name); }
  QString folder() const { return dir_.path(); }
  bool isValid() const { return dir_.isValid(); }

 private:
  QString write(const QString& name, const char* bytes, qint64 size) {
    const QString path = this->path(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes, size) == size)
        << path.toStdString();
    return path;
  }

  QTemporaryDir dir_;
};
