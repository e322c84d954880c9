/*
 * Runs modal boxes over a parent window and returns once the user has answered. Both questions go
 * through one helper that builds the buttons and reads the answer, so they share the same default
 * and Esc behaviour. Each box lives on the stack of the call that shows it, and its title is
 * worked out from the executable's path.
 */
#include "error_box.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace ziaci {
namespace {

// Qt's message box copies its text with Ctrl+C only on Windows.
class ErrorBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(text());
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

}  // namespace

QString ProgramTitle() {
    QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Without a dot indexOf gives -1, which truncate would take as 0 and empty the title; the full
    // size is passed instead. "ZIACI.v2.exe" is cut to "ZIACI" and ends as "Ziaci".
    title.truncate(title.indexOf(QLatin1Char('.')) < 0 ? title.size()
                                                       : title.indexOf(QLatin1Char('.')));
    return title.left(1) + title.mid(1).toLower();
}

QString ShownMessage(const QString& message) {
    // The empty test comes first because back() needs a character. A letter sorts after "." and
    // gets the full stop; "!" (0x21) sorts before it and stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    ErrorBox box(QMessageBox::Critical, ProgramTitle(), ShownMessage(message), QMessageBox::Ok,
                 parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

namespace {

// A question with the buttons "Áno" and "Nie", in Slovak whatever translations Qt has;
// "Nie" is the default and the answer of Esc and of closing the box.
bool AskYesNo(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, ProgramTitle(), question, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Áno"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Compared by pointer, since buttons added by role have no standard code for exec() to return.
    return box.clickedButton() == yes;
}

}  // namespace

bool ConfirmReplace(QWidget* parent, const QString& name) {
    return AskYesNo(parent, QStringLiteral("Súbor %1 už obsahuje údaje, ktoré toto okno neuložilo. "
                                           "Nahradiť ho?")
                                .arg(name));
}

bool ConfirmCloseUnsaved(QWidget* parent) {
    return AskYesNo(parent, QStringLiteral("Posledné pridané údaje sa nepodarilo uložiť do súboru. "
                                           "Naozaj chcete program zavrieť?"));
}

}  // namespace ziaci
