#pragma once

#include <QPlainTextEdit>
#include <functional>

class QMimeData;
class ResultsDocument;

// The results area on the screen: a multi-line box that shows the results document and turns
// the keys, the clipboard and the mouse into its edits. The text, its display breaks and its
// offsets are the document's; the box keeps the caret in view and the area scrolled.
class ResultsBox final : public QPlainTextEdit {
    Q_OBJECT

public:
    ResultsBox(ResultsDocument& results, QWidget* parent = nullptr);

    ResultsDocument& Results() const { return results_; }

    // How a paste runs: `edit`, of `characters` characters, through the window, which shows the
    // progress of a long one and takes its cancel; a paste that the memory free cannot take it
    // refuses. By default at once.
    using RunPaste = std::function<void(const std::function<void()>& edit, qsizetype characters)>;
    void SetRunPaste(RunPaste run) { runPaste_ = std::move(run); }

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ResultsDocument& results_;
    RunPaste runPaste_;
};
