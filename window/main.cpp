#include <QApplication>

#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Lets the desktop match the window with its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("sk.ziaci.Ziaci"));
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
