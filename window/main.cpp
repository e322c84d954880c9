#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include "off_the_window.h"
#include "start_up.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Lets the desktop match the window with its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("sk.ziaci.Ziaci"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/ziaci-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    // The documents folder as the system knows it now: on Windows the known folder, wherever
    // a school's policy or OneDrive moved it; on Linux XDG_DOCUMENTS_DIR, in its local name.
    int status = 0;
    {
        const auto window = ziaci::OpenMainWindow(
            QCoreApplication::arguments(),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        status = QApplication::exec();
    }
    // A reading the user left to a file system that never answered must not wake up among the
    // program's objects as they go: nothing is saved at exit, so the program ends here.
    if (ziaci::OffTheWindow::StillRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
