// The file pickers of the window (see file_picker.h).
#include "app/ui/file_picker.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qavix {
namespace {

// Icons and type names from what a directory listing already knows (kind and name).
class TNameOnlyIconProvider final : public QAbstractFileIconProvider {
 public:
  using QAbstractFileIconProvider::icon;
  // Asks only whether the entry is a folder, which needs no open file. The using line above keeps
  // the base overload by icon type visible, which this override would otherwise hide.
  QIcon icon(const QFileInfo& info) const override {
    return icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
  }
  // The text comes from the last suffix of the name: "prices.csv" gives "CSV File", with the word
  // itself translated by Qt, and a name without a suffix gives just "File".
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileDialog::tr("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QFileDialog::tr("File") : suffix.toUpper() + " " + QFileDialog::tr("File");
  }
};

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& caption,
                                            const QString& folder, const QString& filter) {
  // A dialog does not take ownership of its icon provider, so one static object serves them all.
  static TNameOnlyIconProvider provider;  // outlives every dialog
  auto dialog = std::make_unique<QFileDialog>(parent, caption, "/", filter);
  // A native dialog would not use the provider set below.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setIconProvider(&provider);
  // This has to stay after setIconProvider, since it is the step that makes the dialog list the
  // real folder.
  dialog->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);  // as Qt's own default
  return dialog;
}

QString PickExistingFile(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) {
  auto dialog = MakeFileDialog(parent, caption, folder, filter);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // exec blocks until the dialog is closed. The path is returned by value, so it outlives the
  // dialog freed on return.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

QString PickFileToWrite(QWidget* parent, const QString& caption, const QString& proposal,
                        const QString& filter) {
  // A proposal such as "out/a.csv" is split: the dialog opens on the "out" folder, taken from the
  // current directory, and "a.csv" is put in the name field below.
  auto dialog = MakeFileDialog(parent, caption, QFileInfo(proposal).absolutePath(), filter);
  dialog->setObjectName("SavePicker");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile also accepts a name that does not exist yet, which ExistingFile would refuse.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(QFileInfo(proposal).fileName());
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

QString PickFolder(QWidget* parent, const QString& caption, const QString& folder) {
  auto dialog = MakeFileDialog(parent, caption, folder, QString());
  dialog->setObjectName("FolderPicker");
  // Directory mode makes the chosen folder itself the result; ShowDirsOnly takes effect only
  // together with it.
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

}  // namespace qavix
