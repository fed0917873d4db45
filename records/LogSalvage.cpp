#include "records/LogSalvage.h"

#include "records/LogSql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

using TRows = QMap<QString, TSalvagedRow>;

std::atomic<unsigned> WalkNumber{0};

void Take(TRows& Rows, QString Uid, const QString& Text, bool Shared) {
    if (!RecordOfText(Text))
        return;
    // The identity is what keeps a record once in the shared log; one
    // spoiled beyond reading is made from the record, the same at every try.
    if (Uid.trimmed().isEmpty())
        Uid = QStringLiteral("salvaged:") +
              QString::fromLatin1(
                  QCryptographicHash::hash(Text.toUtf8(), QCryptographicHash::Sha1).toHex());
    const auto It = Rows.find(Uid);
    if (It == Rows.end())
        Rows.insert(Uid, TSalvagedRow{Uid, Text, Shared});
    else
        It->Shared = It->Shared || Shared;
}

void TakeRow(TRows& Rows, const QSqlQuery& Q) {
    Take(Rows, Q.value(1).toString(), Q.value(2).toString(), Q.value(3).toInt() == 1);
}

// The records of the open database Db in the order they were written;
// whether all were read without an error.
bool Walk(QSqlDatabase& Db, TRows& Rows) {
    // The last record's number, from the table or any index that still
    // reads: where the search for a readable record past a damaged page ends.
    qint64 Last = 0;
    {
        QSqlQuery Q(Db);
        for (const char* Sql : {"SELECT max(seq) FROM records",
                                "SELECT max(seq) FROM records INDEXED BY records_time",
                                "SELECT max(seq) FROM records INDEXED BY records_id",
                                "SELECT max(seq) FROM records INDEXED BY records_result"})
            if (Q.exec(QString::fromLatin1(Sql)) && Q.next())
                Last = std::max(Last, Q.value(0).toLongLong());
    }
    QSqlQuery Range(Db), One(Db);
    Range.setForwardOnly(true);
    if (!Range.prepare(QStringLiteral(
            "SELECT seq, uid, record, shared FROM records WHERE seq > ? ORDER BY seq")) ||
        !One.prepare(QStringLiteral("SELECT seq, uid, record, shared FROM records WHERE seq = ?")))
        return false;
    qint64 After = 0; // a record's number is 1 or more
    bool Whole = true;
    for (;;) {
        Range.bindValue(0, After);
        if (Range.exec()) {
            while (Range.next()) {
                After = Range.value(0).toLongLong();
                TakeRow(Rows, Range);
            }
            if (!Range.lastError().isValid())
                return Whole;
        }
        Range.finish();
        Whole = false;
        // A page SQLite cannot read ends the walk there; it goes on with the
        // first record after it that can be read on its own. The numbers
        // have no gaps (nothing is ever deleted), so none is passed over.
        bool Found = false;
        for (qint64 Seq = After + 1; Seq <= Last && !Found; ++Seq) {
            One.bindValue(0, Seq);
            if (One.exec() && One.next()) {
                TakeRow(Rows, One);
                After = Seq;
                Found = true;
            }
            One.finish();
        }
        if (!Found)
            return false;
    }
}

bool WalkFile(const QString& Path, TRows& Rows) {
    const QString Name = QStringLiteral("dinprog-salvage-%1").arg(++WalkNumber);
    bool Whole = false;
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        Db.setDatabaseName(Path);
        if (Db.open())
            Whole = Walk(Db, Rows);
        Db.close();
    }
    QSqlDatabase::removeDatabase(Name);
    return Whole;
}

// Puts back the fields of Path's header that this program's SQLite always
// writes alike, with PageSize; the file's own size stands for the size the
// header gives, so a spoiled one cannot cut the file short.
bool RepairHeader(const QString& Path, int PageSize, bool Wal) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadWrite))
        return false;
    QByteArray Head = File.read(100);
    if (Head.size() < 100)
        return false;
    std::memcpy(Head.data(), "SQLite format 3", 16);
    qToBigEndian<quint16>(PageSize == 65536 ? 1 : quint16(PageSize), Head.data() + 16);
    Head[18] = Head[19] = char(Wal ? 2 : 1);
    Head[20] = 0;
    Head[21] = 64;
    Head[22] = 32;
    Head[23] = 32;
    qToBigEndian<quint32>(0, Head.data() + 28);
    const quint32 Format = qFromBigEndian<quint32>(Head.constData() + 44);
    if (Format < 1 || Format > 4)
        qToBigEndian<quint32>(4, Head.data() + 44);
    qToBigEndian<quint32>(1, Head.data() + 56); // UTF-8, as the driver makes every file
    return File.seek(0) && File.write(Head) == 100;
}

// The page sizes to try: the one the header gives, if it can be one, first;
// then SQLite's default, then the rest.
QList<int> PageSizes(const QString& Path) {
    QList<int> Sizes;
    QFile File(Path);
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Head = File.read(18);
        if (Head.size() == 18) {
            const int Given = qFromBigEndian<quint16>(Head.constData() + 16);
            const int Size = Given == 1 ? 65536 : Given;
            if (Size >= 512 && (Size & (Size - 1)) == 0)
                Sizes << Size;
        }
    }
    for (int Size : {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512})
        if (!Sizes.contains(Size))
            Sizes << Size;
    return Sizes;
}

// SQLite's variable-length integer at P (before End): its length, 0 when
// it would run past End.
int Varint(const uchar* P, const uchar* End, quint64& Value) {
    Value = 0;
    for (int I = 0; I < 9; ++I) {
        if (P + I >= End)
            return 0;
        if (I == 8) {
            Value = (Value << 8) | P[I];
            return 9;
        }
        Value = (Value << 7) | (P[I] & 0x7f);
        if (!(P[I] & 0x80))
            return I + 1;
    }
    return 0;
}

bool IsText(quint64 Type) {
    return Type >= 13 && Type % 2 == 1;
}

qint64 ValueSize(quint64 Type) {
    static const int Sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    return Type <= 9 ? Sizes[Type] : qint64(Type - 12) / 2;
}

// Every place in Bytes where a row of the log's table stands whole, as a
// table's page keeps it: its length, its number, and the record's header of
// nine columns - the number itself (kept as nothing), the identity, the
// time, the ID, the output ID, the result, the station, the record and the
// mark - then their values. Found whether a page still points to it or not.
void Scan(const uchar* Begin, const uchar* End, TRows& Rows) {
    for (const uchar* P = Begin; P < End; ++P) {
        quint64 Payload = 0, RowId = 0;
        const int N1 = Varint(P, End, Payload);
        if (N1 == 0 || Payload < 40 || Payload > 65536)
            continue;
        const int N2 = Varint(P + N1, End, RowId);
        if (N2 == 0 || RowId == 0)
            continue;
        const uchar* Record = P + N1 + N2;
        if (End - Record < qint64(Payload))
            continue;
        const quint64 HeaderSize = Record[0];
        if (HeaderSize < 10 || HeaderSize > 28 || Record[1] != 0)
            continue;
        const uchar* HeaderEnd = Record + HeaderSize;
        quint64 Types[9];
        const uchar* T = Record + 1;
        int Columns = 0;
        while (T < HeaderEnd && Columns < 9) {
            const int L = Varint(T, HeaderEnd, Types[Columns]);
            if (L == 0)
                break;
            T += L;
            ++Columns;
        }
        if (Columns != 9 || T != HeaderEnd)
            continue;
        const auto IsInteger = [](quint64 Type) { return (Type >= 1 && Type <= 6) || Type >= 8; };
        if (!IsText(Types[1]) || !IsInteger(Types[2]) || Types[2] > 9 ||
            !std::all_of(Types + 3, Types + 8, IsText) ||
            !(Types[8] == 1 || Types[8] == 8 || Types[8] == 9))
            continue;
        qint64 Sizes = 0;
        qint64 Offsets[9];
        for (int I = 0; I < 9; ++I) {
            Offsets[I] = Sizes;
            Sizes += ValueSize(Types[I]);
        }
        if (qint64(HeaderSize) + Sizes != qint64(Payload))
            continue;
        const auto Text = [&](int I) {
            return QString::fromUtf8(reinterpret_cast<const char*>(HeaderEnd + Offsets[I]),
                                     ValueSize(Types[I]));
        };
        const bool Shared = Types[8] == 9 || (Types[8] == 1 && HeaderEnd[Offsets[8]] != 0);
        Take(Rows, Text(1), Text(7), Shared);
    }
}

void ScanFile(const QString& Name, TRows& Rows) {
    QFile File(Name);
    if (!File.open(QIODevice::ReadOnly) || File.size() == 0)
        return;
    if (const uchar* Bytes = File.map(0, File.size())) {
        Scan(Bytes, Bytes + File.size(), Rows);
        return;
    }
    const QByteArray All = File.readAll();
    const auto* Bytes = reinterpret_cast<const uchar*>(All.constData());
    Scan(Bytes, Bytes + All.size(), Rows);
}

} // namespace

QList<TSalvagedRow> SalvageLogFile(const QString& File) {
    TRows Rows;
    const bool Wal = QFileInfo::exists(File + QStringLiteral("-wal"));
    // SQLite reads copies: a reading may write (a write-ahead log taken in),
    // and the file set aside stays as it was found.
    QTemporaryDir Copies;
    const auto Copy = [&](const QString& Name) {
        const QString Path = Copies.filePath(Name);
        if (!Copies.isValid() || !QFile::copy(File, Path))
            return QString();
        if (Wal)
            (void)QFile::copy(File + QStringLiteral("-wal"), Path + QStringLiteral("-wal"));
        return Path;
    };
    const QString AsIs = Copy(QStringLiteral("as-is.sqlite"));
    bool Whole = !AsIs.isEmpty() && WalkFile(AsIs, Rows);
    if (!Whole && Rows.isEmpty()) {
        // Nothing at all could be read: the header, then, that SQLite reads
        // first of all.
        const QString Repaired = Copy(QStringLiteral("repaired.sqlite"));
        if (!Repaired.isEmpty())
            for (int PageSize : PageSizes(File))
                if (RepairHeader(Repaired, PageSize, Wal) && (Whole = WalkFile(Repaired, Rows)))
                    break;
    }
    if (!Whole)
        for (const QString& Name : {File, File + QStringLiteral("-wal")})
            ScanFile(Name, Rows);
    return Rows.values();
}
