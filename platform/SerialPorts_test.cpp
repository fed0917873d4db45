/*
 * Checks port discovery and the refusal hints against a small file tree built in a temporary
 * folder, so the result does not depend on the machine's own ports. Each test fills a FakeRoot
 * with plain files and links standing in for device nodes, sysfs and proc, then passes its path as
 * the root. Expected captions can be written out in full because they never contain that root.
 */
#include "platform/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fake root with /dev, /sys and /proc as far as discovery reads them.
class FakeRoot {
public:
    QString Path(const QString& Rel) const { return Dir.path() + "/" + Rel; }

    // ASSERT_TRUE needs a void function, and a failure leaves only this helper: the calling test
    // runs on.
    void File(const QString& Rel, const QByteArray& Content = {}) {
        QDir().mkpath(QFileInfo(Path(Rel)).path());
        QFile F(Path(Rel));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Content);
    }
    void Link(const QString& Rel, const QString& Target) {
        QDir().mkpath(QFileInfo(Path(Rel)).path());
        ASSERT_TRUE(QFile::link(Target, Path(Rel)));
    }
    // A USB serial adapter as the kernel lays it out in sysfs.
    void UsbTty(const QString& Tty, const QByteArray& Maker, const QByteArray& Product) {
        File("dev/" + Tty);
        // The folder is the same for every tty, so a second call overwrites the first one's maker
        // and product.
        const QString Usb = "sys/devices/usb1/1-1";
        File(Usb + "/manufacturer", Maker + "\n");
        File(Usb + "/product", Product + "\n");
        // The tty's folder lies two levels below the product file, which makes the lookup climb to
        // find it.
        QDir().mkpath(Path(Usb + "/1-1:1.0/" + Tty));
        Link("sys/class/tty/" + Tty + "/device", Path(Usb + "/1-1:1.0/" + Tty));
    }

    // Deletes the whole tree when the test's FakeRoot goes out of scope.
    QTemporaryDir Dir;
};

QStringList Captions(const std::vector<TSerialPortInfo>& Ports) {
    QStringList L;
    for (const auto& P : Ports)
        L << P.Caption;
    return L;
}

} // namespace

TEST(DiscoverSerialPorts, ByIdFirstThenAcmUsbAndUartsThatAnswer) {
    FakeRoot R;
    R.UsbTty("ttyUSB0", "FTDI", "FT232R USB UART");
    // The target is relative to the link's own folder: two levels up from dev/serial/by-id is dev.
    R.Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    R.File("dev/ttyUSB1"); // no by-id link, no sysfs
    R.File("dev/ttyACM0");
    R.File("dev/ttyUSB10"); // sorts after ttyUSB1, not between 0 and 1
    R.File("dev/ttyS0");    // COM1: in the menu already
    R.File("dev/ttyS4");
    R.File("sys/class/tty/ttyS4/type", "4\n");
    R.File("dev/ttyS5"); // no UART behind it
    R.File("sys/class/tty/ttyS5/type", "0\n");
    R.Link("dev/serial/by-id/usb-gone-if00", "../../ttyUSB7"); // adapter just pulled

    const auto Ports = DiscoverSerialPorts(R.Dir.path());
    // ttyUSB0 shows up only through its by-id link, and the dangling link, ttyS0 and ttyS5 not at
    // all.
    EXPECT_EQ(Captions(Ports),
              (QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  "
                           "(FTDI FT232R USB UART)",
                           "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB10", "/dev/ttyS4"}));
    // Ends the test on an empty list, since Ports[0] below needs an element.
    ASSERT_FALSE(Ports.empty());
    EXPECT_TRUE(
        Ports[0].Path.endsWith("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
}

// Folders that do not exist count as empty, not as an error.
TEST(DiscoverSerialPorts, EmptyTreeGivesNothing) {
    FakeRoot R;
    EXPECT_TRUE(DiscoverSerialPorts(R.Dir.path()).empty());
}

TEST(OpenErrorHint, TellsWhatToDoForTheCommonCauses) {
    FakeRoot R;
    R.File("dev/ttyUSB0");
    // Process 812 holds ttyUSB0; 900 has only another file open, so "bash" must not be named.
    R.Link("proc/812/fd/7", R.Path("dev/ttyUSB0"));
    R.File("proc/812/comm", "ModemManager\n");
    R.Link("proc/900/fd/1", R.Path("dev/null"));
    R.File("proc/900/comm", "bash\n");
    R.File("dev/ttyUSB1");

    struct Case {
        const char* Name;
        TOpenRefusal Refusal;
        QString Device;
        QString Hint;
    } Cases[] = {
        {"permission", orAccessDenied, R.Path("dev/ttyUSB0"),
         QString::fromUtf8("Ingen adgang til porten: brugeren skal være medlem af gruppen "
                           "\"dialout\" og logge ind igen.")},
        {"held by ModemManager", orBusy, R.Path("dev/ttyUSB0"),
         QString::fromUtf8("Porten er optaget af et andet program (ModemManager).")},
        {"held by someone /proc does not show", orBusy, R.Path("dev/ttyUSB1"),
         QString::fromUtf8("Porten er optaget af et andet program.")},
    };
    // The permission case uses the held port too: access denied is answered before any process is
    // looked at.
    for (const auto& C : Cases)
        EXPECT_EQ(OpenErrorHint(C.Refusal, C.Device, R.Dir.path()), C.Hint) << C.Name;
}
