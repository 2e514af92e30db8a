/*
 * Answers modal dialogs that a test is about to open. A zero-delay timer starts polling every 10
 * ms for a visible active modal widget, and the first one found gets the answer. The answer runs
 * inside the dialog's own event loop, so the code that opened the dialog sees it close as usual.
 * The file-dialog and message-box answerers close any other kind of modal they meet, so a test
 * does not hang on an unexpected window.
 */
#include "support/modaldialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace zendel::testsupport {

namespace {

constexpr int kPollMs = 10;

void pollForModal(const std::function<void(QWidget*)>& answer)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        // Reschedules itself for as long as there is no visible modal; a modal may exist before it
        // is shown.
        QTimer::singleShot(kPollMs, [answer] { pollForModal(answer); });
        return;
    }
    answer(modal);
}

QString quotedNames(const QStringList& names)
{
    // A single name goes into the field as it stands. Several names are each quoted and joined
    // with spaces, the form the file dialog takes for many files: a.txt and b c.txt give "a.txt"
    // "b c.txt".
    if (names.size() == 1)
        return names.first();
    QStringList quoted;
    for (const QString& name : names)
        quoted << '"' + name + '"';
    return quoted.join(' ');
}

} // namespace

void answerNextModal(std::function<void(QWidget*)> answer)
{
    // A zero timer runs once control reaches an event loop, which is after the caller has gone on
    // to open the dialog.
    QTimer::singleShot(0, [answer] { pollForModal(answer); });
}

void chooseInNextFileDialog(const QStringList& names, FileDialogSeen* seen)
{
    answerNextModal([names, seen](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        // Filled in before the dialog is answered, while it still shows what it was opened with.
        if (seen != nullptr) {
            seen->shown = true;
            seen->caption = dialog->windowTitle();
            seen->directory = dialog->directory().absolutePath();
            seen->nameFilters = dialog->nameFilters();
        }
        if (names.isEmpty()) {
            dialog->reject();
            return;
        }
        // When the field is not found, the dialog is accepted with whatever it already selects.
        auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (nameField != nullptr)
            nameField->setText(quotedNames(names));
        // Called through QDialog because QFileDialog's accept override is not public; the virtual
        // call still reaches that override, so the dialog takes the typed names.
        static_cast<QDialog*>(dialog)->accept();
    });
}

void answerNextMessageBox(int standardButton, QString* title, QString* text)
{
    answerNextModal([standardButton, title, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        if (title != nullptr)
            *title = box->windowTitle();
        if (text != nullptr)
            *text = box->text();
        QAbstractButton* button =
            box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        // A box without the requested button is rejected instead, so it still closes.
        if (button != nullptr)
            button->click();
        else
            box->reject();
    });
}

} // namespace zendel::testsupport
