/*
 * Asks for a path to save to and returns it without writing the file. The folder of the last
 * accepted choice is held in a static for the life of the process and read back when the next
 * dialog opens.
 */
#include "platform/ui/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/ui/WindowPlacement.h"

namespace kal {
namespace {

QString& LastFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString SaveStartFolder() {
    // Checked on each call, because the remembered folder may have been deleted or unmounted
    // since.
    if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) return LastFolder();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // mkpath also returns true when the folder already exists.
    if (!downloads.isEmpty() && QDir().mkpath(downloads)) return downloads;
    return QDir::homePath();
}

QString ChooseSaveFileName(QWidget* parent, const QString& proposedName,
                           const QString& defaultSuffix, const QString& caption) {
    QFileDialog dialog(parent, caption, SaveStartFolder());
    dialog.setObjectName(QStringLiteral("kalSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
    // Only the name: a name from another user never leads the dialog into another folder.
    dialog.selectFile(QFileInfo(proposedName).fileName());
    PlaceOver(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = dialog.selectedFiles().front();
    // Reached only after an accepted choice, so cancelling keeps the folder remembered before.
    LastFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

}  // namespace kal
