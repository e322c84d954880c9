#pragma once

#include <QString>

class QWidget;

// The one place where a failed operation is shown to the user.
namespace ziaci {

// The executable's name without its folder, cut at its first ".", lower case after the first
// letter.
QString ProgramTitle();

// The message as shown: a full stop is added unless it already ends in one, a space or another
// character that sorts before ".".
QString ShownMessage(const QString& message);

// A modal error box with the stop icon and one OK button; Ctrl+C copies the message.
void ShowErrorBox(QWidget* parent, const QString& message);

// Asks whether a save may replace the file `name`, which holds data this window did not save;
// true for "Áno". "Nie" is the default, and the answer of Esc and of closing the box.
bool ConfirmReplace(QWidget* parent, const QString& name);

// Asks whether to close although the last addition was not saved; true for "Áno".
bool ConfirmCloseUnsaved(QWidget* parent);

}  // namespace ziaci
