#pragma once
// Tests: an X server of a test's own (Xvfb, on a display number it picks
// itself among the free ones) and, where the test needs frames, stacking and
// focus as a technician's desktop has them, a window manager on it (openbox).
// Both are started by the constructor and ended with the object.

#include "platform/Spawned.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class TXSession {
public:
    explicit TXSession(QSize Screen = QSize(1280, 1024), bool WindowManager = true);
    ~TXSession();
    TXSession(const TXSession&) = delete;
    TXSession& operator=(const TXSession&) = delete;

    // Both running (the window manager managing the screen); Why says what
    // failed otherwise.
    bool Ready() const { return FReady; }
    QString Why() const { return FWhy; }
    // ":N".
    QString Display() const { return FDisplay; }
    // NAME=VALUE entries for a program that is to show its windows there.
    QStringList Environment() const;

    // Whether the two programs are installed at all.
    static bool Installed();

private:
    std::unique_ptr<TSpawned> FServer, FManager;
    QString FDisplay, FWhy;
    bool FReady = false;
};
