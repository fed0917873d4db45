#pragma once
// What can still be read of a module log's file that SQLite calls damaged,
// so that setting it aside gives up none of its records. Inside records/
// only; the file itself is only read, never changed (it is kept for a
// rescue by hand).
//
// Three readings, each finding what the one before could not:
// - SQLite row by row: a walk in the order of the records that, when a page
//   cannot be read, goes on with the next record that can;
// - the same on a copy whose header (the first 100 bytes, which a stray
//   write or a wrong tool can spoil) is put back as this program writes it;
// - the raw bytes of the file and its write-ahead log, for the records of a
//   page whose pointers to them are gone while the records themselves are
//   whole.
// A record found by more than one is taken once; it counts as sent when any
// of its copies was marked sent (the mark is only set after the shared log
// has the record).

#include <QList>
#include <QString>

struct TSalvagedRow {
    QString Uid;
    QString Text; // the record's JSON, as the log keeps it
    bool Shared = false;
};

// Every record of File (and File-wal beside it) that could be read, whole
// and a record; in no particular order.
QList<TSalvagedRow> SalvageLogFile(const QString& File);
