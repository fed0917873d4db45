#pragma once
// What a Linux desktop offers beyond "COM1" to "COM4": the serial devices that
// exist right now, named so a technician recognises them, and a hint on what
// to do when one will not open.
//
// Both read only the file system, under a root that tests point at a fake tree.

#include <QString>
#include <vector>

struct TSerialPortInfo {
    QString Path;    // what to open: a /dev/serial/by-id link for USB adapters
    QString Caption; // what the menu shows
};

// USB adapters first, each by its stable /dev/serial/by-id name with the
// adapter's product text where the kernel gives one; then /dev/ttyACM* and
// /dev/ttyUSB* that have no by-id link; then /dev/ttyS4 and up whose UART
// exists (ttyS0 to ttyS3 are COM1 to COM4). Sorted within each group.
std::vector<TSerialPortInfo> DiscoverSerialPorts(const QString& Root = QStringLiteral("/"));

// The two common reasons a device will not open on Linux, each as one Danish
// line saying what to do. Which reason it was, the port component's failure
// says (ECommError::Kind); nothing here reads an errno.
enum TOpenRefusal { orAccessDenied, orBusy };

// For a busy device, names the program that holds it when /proc shows one.
QString OpenErrorHint(TOpenRefusal Refusal, const QString& Device,
                      const QString& Root = QStringLiteral("/"));
