/*
 * Lists the serial devices found under a root folder and words the reason a port would not open,
 * reading only directories, links and short text files. Discovery makes its passes in menu order:
 * by-id links, then ttyACM and ttyUSB nodes, then ttyS nodes. The first pass notes the tty behind
 * each link so that the second does not list it again. For a busy port the hint searches the
 * processes' open descriptors for the device.
 */
#include "platform/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

// A file that cannot be opened gives an empty text, just like a blank first line; callers take
// both as "not known".
QString ReadLineOf(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(F.readLine()).trimmed();
}

// The kernel puts the USB product string a level or two above the tty's
// device folder (interface, then device), depending on the driver.
QString ProductOf(const QString& Root, const QString& TtyName) {
    QString Dir = QFileInfo(Root + "sys/class/tty/" + TtyName + "/device").canonicalFilePath();
    // With a device folder usb1/1-1/1-1:1.0/ttyUSB0 and the product file in 1-1, the third try
    // finds it. An empty Dir means the device link led nowhere.
    for (int Level = 0; Level < 4 && !Dir.isEmpty(); ++Level) {
        const QString Product = ReadLineOf(Dir + "/product");
        if (!Product.isEmpty()) {
            const QString Maker = ReadLineOf(Dir + "/manufacturer");
            return Maker.isEmpty() || Product.startsWith(Maker) ? Product : Maker + ' ' + Product;
        }
        Dir = QFileInfo(Dir).path();
    }
    return {};
}

QStringList Sorted(QStringList L) {
    std::sort(L.begin(), L.end(), [](const QString& A, const QString& B) {
        // ttyUSB10 after ttyUSB9
        if (A.size() != B.size())
            return A.size() < B.size();
        return A < B;
    });
    return L;
}

} // namespace

std::vector<TSerialPortInfo> DiscoverSerialPorts(const QString& RootIn) {
    const QString Root = RootIn.endsWith('/') ? RootIn : RootIn + '/';
    std::vector<TSerialPortInfo> Ports;
    QSet<QString> Covered; // tty names already listed through a by-id link

    QDir ById(Root + "dev/serial/by-id");
    // Files alone leaves out links to device nodes; System brings them in, and dangling links too.
    for (const QString& Link : Sorted(ById.entryList(QDir::Files | QDir::System))) {
        const QString Target = QFileInfo(ById.filePath(Link)).canonicalFilePath();
        if (Target.isEmpty())
            continue; // a dangling link: the adapter has just been pulled
        const QString Tty = QFileInfo(Target).fileName();
        Covered.insert(Tty);
        const QString Product = ProductOf(Root, Tty);
        const QString Shown = "/dev/serial/by-id/" + Link;
        // Under a test root Path points into the fake tree so that it can be opened there, while
        // the caption keeps the plain /dev form.
        Ports.push_back({Root == "/" ? Shown : ById.filePath(Link),
                         Product.isEmpty() ? Shown : Shown + "  (" + Product + ")"});
    }

    QDir Dev(Root + "dev");
    for (const char* Pattern : {"ttyACM*", "ttyUSB*"}) {
        for (const QString& Name :
             Sorted(Dev.entryList({QString::fromLatin1(Pattern)}, QDir::System | QDir::Files))) {
            if (Covered.contains(Name))
                continue;
            const QString Product = ProductOf(Root, Name);
            const QString Path = "/dev/" + Name;
            Ports.push_back({Root == "/" ? Path : Dev.filePath(Name),
                             Product.isEmpty() ? Path : Path + "  (" + Product + ")"});
        }
    }

    for (const QString& Name : Sorted(Dev.entryList({"ttyS*"}, QDir::System | QDir::Files))) {
        bool Ok = false;
        // "ttyS4" leaves "4"; a name with anything but a number after "ttyS" is passed over.
        const int Number = Name.mid(4).toInt(&Ok);
        if (!Ok || Number < 4)
            continue;
        // A UART type of 0 means no hardware answers behind the device node.
        const QString Type = ReadLineOf(Root + "sys/class/tty/" + Name + "/type");
        // A missing type file reads as empty and rules the port out as well.
        if (Type.isEmpty() || Type == "0")
            continue;
        const QString Path = "/dev/" + Name;
        Ports.push_back({Root == "/" ? Path : Dev.filePath(Name), Path});
    }
    return Ports;
}

QString OpenErrorHint(TOpenRefusal Refusal, const QString& Device, const QString& RootIn) {
    const QString Root = RootIn.endsWith('/') ? RootIn : RootIn + '/';
    if (Refusal == orAccessDenied)
        return QString::fromUtf8("Ingen adgang til porten: brugeren skal være medlem af gruppen "
                                 "\"dialout\" og logge ind igen.");

    // Which program holds it: a process with a descriptor on the same device.
    const QString Wanted = QFileInfo(Device).canonicalFilePath();
    QString Holder;
    QDir Proc(Root + "proc");
    for (const QString& Pid : Proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool IsPid = false;
        Pid.toInt(&IsPid);
        if (!IsPid)
            continue;
        // The fd folder of a process we may not look into lists as empty, so a holder there stays
        // unnamed.
        QDir Fds(Proc.filePath(Pid) + "/fd");
        for (const QString& Fd : Fds.entryList(QDir::System | QDir::Files)) {
            const QString Target = QFileInfo(Fds.filePath(Fd)).symLinkTarget();
            // Device may be a by-id link; Wanted is the node it resolves to, which is what a
            // descriptor's link names.
            if (!Wanted.isEmpty() && Target == Wanted) {
                Holder = ReadLineOf(Proc.filePath(Pid) + "/comm");
                break;
            }
        }
        // The search also goes on when the match was found but its comm gave no name.
        if (!Holder.isEmpty())
            break;
    }
    if (Holder.isEmpty())
        return QString::fromUtf8("Porten er optaget af et andet program.");
    return QString::fromUtf8("Porten er optaget af et andet program (%1).").arg(Holder);
}
