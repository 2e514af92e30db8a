#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Answers the next modal dialog from a single-shot timer: the answer runs as
// soon as QApplication::activeModalWidget() shows a dialog, inside the
// dialog's own event loop.
namespace zendel::testsupport {

// What a file dialog was opened with.
struct FileDialogSeen
{
    bool shown = false;
    QString caption;
    QString directory; // absolute path of the folder it opened in
    QStringList nameFilters;
};

// Runs the answer on the next modal widget.
void answerNextModal(std::function<void(QWidget*)> answer);

// Chooses in the next file dialog: a folder, or names in its current folder
// (absolute paths are taken as they are). An empty list cancels the dialog.
void chooseInNextFileDialog(const QStringList& names, FileDialogSeen* seen = nullptr);

// Presses a standard button of the next message box and keeps its texts.
void answerNextMessageBox(int standardButton, QString* title = nullptr, QString* text = nullptr);

} // namespace zendel::testsupport
