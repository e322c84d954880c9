#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Lets the desktop match the window with its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("sk.ziaci.Ziaci"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/ziaci-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    // The Windows Start-menu entry passes this: a program installed where users cannot write
    // keeps its pupil file in the user's Documents, wherever the system puts that folder now
    // (redirected to a share, moved by OneDrive), and not in its own folder.
    if (QCoreApplication::arguments().contains(QStringLiteral("--documents"))) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && QDir().mkpath(documents)) QDir::setCurrent(documents);
    }
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
