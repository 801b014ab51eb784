// CPU time spent while a DocumentView waits for a page that never completes:
// a loopback listener takes the connection (the kernel completes the
// handshake) and never answers. The wait lasts 5 s of wall time; the figure
// is the CPU time of this process and of its WebEngine helper processes.
//
//   bench_document_wait          WaitUntilComplete (blocks until an event)
//   bench_document_wait --poll   reads ReadyState and processes events in a
//                                loop, for comparison
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "DocumentView.h"

namespace {

constexpr int kWaitMs = 5000;

// A listening loopback socket that never accepts nor answers; returns its port.
int silentListener(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listener");
    std::exit(1);
  }
  return ntohs(addr.sin_port);
}

double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every living descendant of this process, by pid.
std::map<int, double> helperCpuSeconds() {
  std::map<int, int> parent;
  std::map<int, double> cpu;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const int pid = entry.toInt(&isPid);
    if (!isPid) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) continue;
    parent[pid] = f[1].toInt();
    cpu[pid] = (f[11].toLongLong() + f[12].toLongLong()) / tick;
  }
  std::map<int, double> helpers;
  for (const auto& [pid, seconds] : cpu) {
    for (int p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == getpid()) {
        helpers[pid] = seconds;
        break;
      }
    }
  }
  return helpers;
}

double sum(const std::map<int, double>& byPid) {
  double total = 0;
  for (const auto& entry : byPid) total += entry.second;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const bool poll = argc > 1 && std::strcmp(argv[1], "--poll") == 0;

  int listener = -1;
  const int port = silentListener(listener);
  DocumentView view;

  // Start the engine and its helpers first, so only the wait is measured.
  view.Navigate("about:blank");
  view.WaitUntilComplete();
  view.Navigate(QStringLiteral("http://127.0.0.1:%1/never").arg(port));

  const double ownBefore = ownCpuSeconds();
  const std::map<int, double> helpersBefore = helperCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  if (poll) {
    while (view.ReadyState() != 4 && wall.elapsed() < kWaitMs) QCoreApplication::processEvents();
  } else {
    QTimer::singleShot(kWaitMs, Qt::PreciseTimer, &app, [] { QCoreApplication::exit(0); });
    view.WaitUntilComplete();
  }
  const double wallSeconds = wall.elapsed() / 1000.0;
  const double own = ownCpuSeconds() - ownBefore;
  const double helpers = sum(helperCpuSeconds()) - sum(helpersBefore);

  std::printf("%s: wall %.2f s, CPU %.3f s in the program, %.3f s in WebEngine helpers\n",
              poll ? "polling loop" : "WaitUntilComplete", wallSeconds, own, helpers);
  ::close(listener);
  return view.ReadyState() == 4 ? 1 : 0;
}
