#include "DocumentFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>

ChosenFile CheckChosenFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) return ChosenFile::Missing;
  if (name.contains('\0')) return ChosenFile::Refused;
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return ChosenFile::Refused;
    // Nothing there, or a link that leads nowhere.
    struct stat link {};
    return ::lstat(name.constData(), &link) == 0 ? ChosenFile::Refused : ChosenFile::Missing;
  }
  // Only a regular file is opened: opening a device may act on it, and a
  // FIFO would wait for a writer. O_NONBLOCK covers a FIFO put in its place
  // since; fstat then sees what was really opened.
  if (!S_ISREG(status.st_mode)) return ChosenFile::Refused;
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ChosenFile::Refused;
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular ? ChosenFile::Regular : ChosenFile::Refused;
}

QString SingleLocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return QString();
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return QString();
  const QString path = urls.constFirst().toLocalFile();
  // A name ending in "/" names a folder, whatever is there.
  if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) return QString();
  return path;
}

namespace {

// Icons and kinds of the files a dialog lists, by their names alone. Qt's own
// provider reads the first bytes of every listed file to tell its kind: in
// /proc that waits for ever on /proc/kmsg, so typing "/proc/" froze the window.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::icon(info);
    return QIcon::fromTheme(byName(info).iconName(), QFileIconProvider::icon(File));
  }
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType kind = byName(info);
    return kind.comment().isEmpty() ? kind.name() : kind.comment();
  }

 private:
  static QMimeType byName(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
  }
};

}  // namespace

DocumentDialog::DocumentDialog(QWidget* parent, const QStringList& nameFilters)
    : QFileDialog(parent) {
  // Shared by every dialog and kept to the end: the dialog's file system
  // model and its thread may use it until they are gone.
  static NameOnlyIconProvider* const names = new NameOnlyIconProvider;
  setIconProvider(names);
  setNameFilters(nameFilters);
  setFileMode(QFileDialog::AnyFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setOption(QFileDialog::HideNameFilterDetails, true);
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::DontConfirmOverwrite, true);
}

void DocumentDialog::accept() {
  const QStringList files = selectedFiles();
  // A folder is left to the dialog, which opens it.
  if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir() &&
      CheckChosenFile(files.constFirst()) == ChosenFile::Refused) {
    return;
  }
  QFileDialog::accept();
}

DocumentDrop::DocumentDrop(QObject* parent, Takes takes, Take take, Check check)
    : QObject(parent), takes_(std::move(takes)), take_(std::move(take)), check_(std::move(check)) {}

void DocumentDrop::watch(QWidget* target, UploadDocument document) {
  targets_.push_back({target, document});
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

const DocumentDrop::Target* DocumentDrop::targetOf(QObject* watched) const {
  for (const Target& target : targets_) {
    if (target.widget == watched) return &target;
  }
  return nullptr;
}

QString DocumentDrop::welcomeFile(const QMimeData* data) const {
  return takes_() ? SingleLocalFile(data) : QString();
}

bool DocumentDrop::eventFilter(QObject* watched, QEvent* event) {
  const Target* target = targetOf(watched);
  if (!target) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Sent at every move of the pointer: the addresses only, no disk.
      auto* drag = static_cast<QDropEvent*>(event);
      if (welcomeFile(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString path = welcomeFile(drop->mimeData());
      if (path.isEmpty() || check_(path) != ChosenFile::Regular) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      const UploadDocument document = target->document;
      QTimer::singleShot(0, this, [this, document, path] { take_(document, path); });
      return true;
    }
    default:
      return false;
  }
}
