#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "file/byte_source.h"
#include "file/file_identity.h"
#include "file/save.h"
#include "file_work.h"
#include "lines.h"
#include "system/clock.h"

namespace ziaci {

// A pupil's details as typed into the window.
struct TypedPupil {
    QString firstName;
    QString surname;
    QString age;
    QString height;
};

// The register's five operations over the results area and the pupil file. Each stops at its
// first error, keeping what it did before, and lets the exception go to the caller.
class PupilRegister {
public:
    // `fileName` stands for an earlier addition's file name; the window starts with none.
    // `clock` tells the time to the save's and the reading's rules about file times. The
    // statistics open the file by `opener`, and each addition opens its save by `saveOpener`;
    // every look at the file, every reading and every save runs by `files`, the area's lines
    // being appended on the caller's thread.
    explicit PupilRegister(ResultsText& area, FileOpener opener = OpenPupilFile,
                           QString fileName = {}, Clock& clock = SystemClock(),
                           SaveTargetOpener saveOpener = OpenSaveTarget,
                           FileWork& files = OnThisThread());

    // Asked before a save would replace a file that holds data this register did not write
    // there; false stops the addition with nothing changed.
    using ReplaceConsent = std::function<bool()>;

    // Makes `fileName` the pupil file of every later operation, even when the addition then
    // fails; checks the age and the height (EConvertError), then that both names can be stored
    // (EConvertError); asks `mayReplace`, if given, when the file at that name holds anything
    // but what this register's last save left there, unless the save would be refused anyway;
    // appends the pupil's five lines and saves the whole area over the file. False when the
    // answer was no.
    bool AddPupil(const TypedPupil& pupil, const QString& fileName,
                  const ReplaceConsent& mayReplace = {});

    // The number of pupils in the file: its lines divided by five.
    void CountPupils();

    // The average age and height of the file's pupils; EDivByZero for a file of none.
    void AverageAgeAndHeight();

    // The earliest pupil of the greatest height above 0, and of the least height below 1000.
    void FindTallest();
    void FindShortest();

    const QString& PupilFileName() const { return pupilFileName_; }

    // True while the last addition's lines are in the area but its save failed.
    bool LastAdditionUnsaved() const { return lastAdditionUnsaved_; }

private:
    // Reads one version of the pupil file with `read` (see ReadOneVersion), which owns what it
    // gives back: a reading the user left may end after the register has.
    void Read(std::function<void(ByteSource&)> read);
    void FindBest(std::int32_t start, bool taller, const QString& prefix);

    Lines lines_;
    FileOpener opener_;
    SaveTargetOpener saveOpener_;
    QString pupilFileName_;
    Clock& clock_;
    FileWork& files_;
    bool lastAdditionUnsaved_ = false;
    std::optional<SavedFile> lastSaved_;  // the file this register's last save left
};

}  // namespace ziaci
