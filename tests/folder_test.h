#pragma once

// A test in a fresh folder of its own, and the code that opening a file there gives.
#include <gtest/gtest.h>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "errors.h"
#include "file/byte_source.h"

namespace ziaci::test {

class FolderTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }
    QString Name(const std::string& name) const { return QString::fromStdString(Path(name)); }
    // Every entry, hidden ones included: what a save leaves behind.
    QStringList Entries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir_;
};

// The code of the EInOutError that opening `name` raises; 0 when it opens.
inline int CodeOpening(const QString& name) {
    try {
        OpenPupilFile(name);
    } catch (const EInOutError& e) {
        return e.Code();
    }
    return 0;
}

}  // namespace ziaci::test
