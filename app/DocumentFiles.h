// Documents taken from the disk: what a chosen or dropped name must be, the
// file dialogs that hold to it, and files dropped from a file manager.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "UploadJob.h"

class QMimeData;
class QWidget;

// What a name chosen in a dialog or dropped on the window is on the disk.
enum class ChosenFile {
  Regular,  // a regular file, after following links, that opens for reading
  Missing,  // nothing of that name, not even a link
  Refused,  // anything else: a folder, FIFO, socket, device, dangling link or unreadable file
};

// Looks the name up and, only for a regular file, opens it once for reading.
// Never waits for a writer or touches a device: nothing but a regular file is
// opened.
ChosenFile CheckChosenFile(const QString& path);

// The one local file that the addresses of a drag name, or "" when they name
// none, several, or something not local. Looks at the addresses alone and
// never at the disk, so a drag over a file on a hung mount cannot stall.
QString SingleLocalFile(const QMimeData* data);

// The open dialog of a document: typed names of files that do not exist are
// taken (the upload reports them), one file only, Qt's own dialog. A name of
// anything but a regular readable file keeps the dialog open, as a folder
// does (the dialog opens that).
class DocumentDialog : public QFileDialog {
 public:
  DocumentDialog(QWidget* parent, const QStringList& nameFilters);
  void accept() override;
};

// Files dropped on watched widgets of a window: while dragged, a drag is
// welcome when its addresses name one local file and the window takes drops
// now; at the drop, that file must be a regular readable one. A file taken is
// handed to take once the drop event has returned (so a message box it may
// bring does not hold up the file manager).
class DocumentDrop : public QObject {
 public:
  using Takes = std::function<bool()>;  // whether the window takes drops now
  using Take = std::function<void(UploadDocument document, const QString& path)>;
  using Check = std::function<ChosenFile(const QString& path)>;

  DocumentDrop(QObject* parent, Takes takes, Take take, Check check = CheckChosenFile);
  // Drops on target are taken as document.
  void watch(QWidget* target, UploadDocument document);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Target {
    QObject* widget;
    UploadDocument document;
  };
  const Target* targetOf(QObject* watched) const;
  // The file a drag or drop names, or "" when it is not welcome now.
  QString welcomeFile(const QMimeData* data) const;

  Takes takes_;
  Take take_;
  Check check_;
  std::vector<Target> targets_;
};
