// Start-up benchmarks: reports the first paint of a top-level window on
// standard output and ends the process at once, so the harness can time
// process start to first painted window without counting the teardown.
#pragma once

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace bench {

// Number of living child processes of this process (the web engine starts
// its helper processes as children).
inline int childProcesses() {
  int children = 0;
  const QString self = QString::number(getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    entry.toInt(&isPid);
    if (!isPid) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // The field after the state is the parent's pid; the command name before
    // it is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self.toLatin1()) ++children;
  }
  return children;
}

// Waits for the first paint of a window of class windowClass (or of any
// widget in it), lets that paint pass finish (a zero timer runs after the
// pending events), then prints "painted children=N size=WxH" and ends the
// process.
class FirstPaintReporter : public QObject {
 public:
  explicit FirstPaintReporter(const char* windowClass)
      : QObject(QCoreApplication::instance()), windowClass_(windowClass) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window()->inherits(windowClass_)) {
      seen_ = true;
      const QSize size = static_cast<QWidget*>(watched)->window()->size();
      QTimer::singleShot(0, this, [size] {
        std::printf("painted children=%d size=%dx%d\n", childProcesses(), size.width(),
                    size.height());
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return false;
  }

 private:
  const char* windowClass_;
  bool seen_ = false;
};

// Gives up after 30 s so a window that never paints cannot hang the run.
inline void failAfterTimeout() {
  QTimer::singleShot(30000, [] {
    std::fprintf(stderr, "no paint within 30 s\n");
    std::_Exit(1);
  });
}

}  // namespace bench
