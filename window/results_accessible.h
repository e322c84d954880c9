#pragma once

#include <functional>

class QAccessibleEvent;

// The results area as a screen reader meets it: its text is the area's, each line end one
// character and no break between display lines of one line, its offsets those of that text,
// in what the reader asks and in what it is told (the caret's moves, the selection, the text
// inserted and removed), which Qt tells in the document's positions.
//
// Makes the results box's accessible interface this one; once a run, before the first box.
void InstallResultsAccessible();

// For tests, where no screen reader's bridge is active and Qt tells nothing: what `event`, as
// Qt's box tells it, becomes on its way to `bridge`.
void TellScreenReaderForTests(QAccessibleEvent* event,
                              const std::function<void(QAccessibleEvent*)>& bridge);
