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
    title.truncate(title.indexOf(QLatin1Char('.')) < 0 ? title.size()
                                                       : title.indexOf(QLatin1Char('.')));
    return title.left(1) + title.mid(1).toLower();
}

QString ShownMessage(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    ErrorBox box(QMessageBox::Critical, ProgramTitle(), ShownMessage(message), QMessageBox::Ok,
                 parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

bool ConfirmCloseUnsaved(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, ProgramTitle(),
                    QStringLiteral("Posledné pridané údaje sa nepodarilo uložiť do súboru. "
                                   "Naozaj chcete program zavrieť?"),
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Áno"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace ziaci
