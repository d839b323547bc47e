// File pickers of the window. They use Qt's own file dialog with an icon provider that tells
// files apart by their names alone. The default provider (and a desktop's native dialog) read
// the first bytes of every listed file to guess its type; opening and closing db.db59 or its
// -wal or -shm that way drops the program's SQLite locks on them, because POSIX locks belong to
// the process and go with any descriptor of the file that is closed. Every dialog of the window
// that lists files is made here.
#pragma once

#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace qavix {

// Qt's own dialog on `folder`, listing files without opening them. It is made on the root folder
// and gets the name-only icon provider before it lists any folder of ours (a dialog lists its
// first folder as soon as it is made).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& caption,
                                            const QString& folder, const QString& filter);

// An existing file picked in `folder`, or an empty text when the user cancels.
QString PickExistingFile(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter);

// A file to write, offered as `proposal` (its folder need not exist yet: the writer makes it), or
// an empty text on cancel.
QString PickFileToWrite(QWidget* parent, const QString& caption, const QString& proposal,
                        const QString& filter);

// A folder picked below `folder` (the user may make a new one in the dialog, or type the name of
// one that does not exist yet: it is made when first written), or an empty text on cancel.
QString PickFolder(QWidget* parent, const QString& caption, const QString& folder);

}  // namespace qavix
