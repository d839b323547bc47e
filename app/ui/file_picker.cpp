// The file pickers of the window (see file_picker.h).
#include "app/ui/file_picker.h"

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>

namespace qavix {
namespace {

// Icons and type names from what a directory listing already knows (kind and name).
class TNameOnlyIconProvider final : public QAbstractFileIconProvider {
 public:
  using QAbstractFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    return icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileDialog::tr("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QFileDialog::tr("File") : suffix.toUpper() + " " + QFileDialog::tr("File");
  }
};

}  // namespace

void KeepFilesClosed(QFileDialog& dialog) {
  static TNameOnlyIconProvider provider;  // outlives every dialog
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setIconProvider(&provider);
}

QString PickExistingFile(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) {
  QFileDialog dialog(parent, caption, folder, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  KeepFilesClosed(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString PickFileToWrite(QWidget* parent, const QString& caption, const QString& proposal,
                        const QString& filter) {
  QFileDialog dialog(parent, caption, QFileInfo(proposal).absolutePath(), filter);
  dialog.setObjectName("SavePicker");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(QFileInfo(proposal).fileName());
  KeepFilesClosed(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString PickFolder(QWidget* parent, const QString& caption, const QString& folder) {
  QFileDialog dialog(parent, caption, folder);
  dialog.setObjectName("FolderPicker");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  KeepFilesClosed(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace qavix
