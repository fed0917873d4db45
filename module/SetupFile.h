#pragma once
// Setup files: the 14 bytes of a setup record (11 in older files), named
// after the module so that loading can tell its type. Failures of the file
// system throw EInOutError carrying the system's reason.

#include "link/Protocol.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>

inline constexpr const char* SetupFileExt = "eep";

// ID, family letter, module number and direction letter: "K12A3I" for
// analog input module K12 number 3, of safe characters (SafeFileName). The
// dialog adds the extension.
QString ProposedFileName(const QString& Id, QChar TypeLetter, const QString& Number,
                         QChar DirLetter);

// A name of safe characters for a file the program proposes: letters,
// digits, '-' and '_' kept, anything else (a '/', a '.', a space, a control
// character from a module or another station's record) as '_'.
QString SafeFileName(const QString& Name);

// Opens FileName for reading without waiting: a named pipe or a device
// under the name of a file (a FIFO called "x.eep", /dev/zero as a plan)
// never holds the program. Throws EInOutError with the system's reason, or
// "Ikke en almindelig fil: NAME" for anything but a regular file.
void OpenRegularFile(QFile& File, const QString& FileName);

// What a setup file's name says about the module type.
struct TNameType {
    enum TKind { nkType, nkKeep, nkNone };
    TKind Kind = nkNone;          // nkKeep: a letter pair of no known type, leave the type
    TModuleType Type = mdCountIn; // for nkType
};

// Judges the file name of Path (directory ignored, any case): only a name of
// exactly ten characters, extension included, carries a type, by its fourth
// (family) and sixth (direction) character.
TNameType TypeFromFileName(const QString& Path);

// The directory part of Path without a trailing separator, "/" for a file in
// the root.
QString DirectoryOf(const QString& Path);

// Creates Dir with all its missing parents; nothing when it exists.
void ForceDirectories(const QString& Dir);

int64_t SetupFileSize(const QString& FileName);

// Reads up to 14 bytes into the record; positions the file does not reach
// are blanks (an 11-byte file leaves 12-14 blank).
TModulSetup ReadSetupFile(const QString& FileName);

// Reads the Size bytes (11 or 14) that the size check found; positions 12-14
// of an 11-byte file are blanks. Throws EInOutError "Read beyond end of file"
// when the file holds fewer by now: it changed after the check, and a record
// filled from part of it would show a setup nobody saved.
TModulSetup ReadSetupFile(const QString& FileName, int64_t Size);

// Throws EInOutError "Filen er en henvisning til en anden mappe: NAME" when
// FileName is a symbolic link to a file in another folder, which a save
// would write through.
void RefuseLinkIntoAnotherFolder(const QString& FileName);

// Writes the 14 bytes to a new file beside FileName and renames it over
// FileName, so a failure leaves an existing file as it was. Where the folder
// refuses the new file but FileName is an existing file, writes that file in
// place (WriteSetupFileInPlace).
void WriteSetupFile(const QString& FileName, const TModulSetup& Setup);

// Overwrites the existing file FileName with the 14 bytes without making a
// new file: no write right on its folder is needed, only on the file, which
// must also be readable. On a failure (a full disk, a size limit) the old
// bytes are written back and EInOutError carries the system's reason; a
// missing file is refused, never created.
void WriteSetupFileInPlace(const QString& FileName, const TModulSetup& Setup);
