#pragma once
// The plot of "Måleværdier". It is drawn with Qt Charts, which with the
// OpenGL libraries it brings costs the program's start-up more than the rest
// of that window; so the plot lives in a plugin, loaded when the window is
// first opened, and a program without the plugin still keeps and exports the
// values.
//
// A plugin is code run in the program, with the user's rights: it is taken
// only from where the package put it, beside the program (the build lays
// itself out the same way), and only when nobody but the user and root could
// have put it there or changed it.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtPlugin>

class TLivePlot : public QWidget {
public:
    using QWidget::QWidget;

    // Each curve as drawn (empty: hidden, with its legend entry), and the
    // range the axes show (x in milliseconds since the epoch).
    virtual void Draw(const QList<QList<QPointF>>& Curves, const QRectF& Range) = 0;
    // What the curve now shows; for tests.
    virtual QList<QPointF> Drawn(int Curve) const = 0;
    virtual bool Shown(int Curve) const = 0;
};

class TLivePlotFactory {
public:
    virtual ~TLivePlotFactory() = default;
    // A plot with one curve per caption.
    virtual TLivePlot* Create(const QStringList& Captions, QWidget* Parent) = 0;
};

#define DINPROG_LIVE_PLOT_IID "dk.dinprog.LivePlotFactory/1"
Q_DECLARE_INTERFACE(TLivePlotFactory, DINPROG_LIVE_PLOT_IID)

// A plot from the plugin, or nullptr when the plugin is missing, broken or
// refused; Refused then names the file or folder others could change.
TLivePlot* CreateLivePlot(const QStringList& Captions, QWidget* Parent, QString* Refused = nullptr);

// Where the plugin is: at the package's place relative to the program's own
// folder ("../lib/dinprog"), which a build run from its tree has too.
QString LivePlotFile();

// A plugin file opened and checked: the file and every folder above it owned
// by the user or root and writable by nobody else (a group only when it is
// the user's own, a folder by others only when it is sticky, as /tmp). The
// check is made on what was opened, folder by folder from the root, never
// following a link that appeared since the name was resolved.
class TPluginFile {
public:
    TPluginFile() = default;
    TPluginFile(TPluginFile&& Other) noexcept;
    TPluginFile& operator=(TPluginFile&& Other) noexcept;
    ~TPluginFile();

    // Open on the file checked; -1 when it is missing or refused.
    int Fd() const { return FFd; }
    // The file or folder that others could change; empty unless refused.
    const QString& Refused() const { return FRefused; }

private:
    friend TPluginFile OpenPluginFile(const QString& Path);
    friend TLivePlotFactory* LoadPluginFile(TPluginFile File);
    int FFd = -1;
    QString FRefused;
};

TPluginFile OpenPluginFile(const QString& Path);
// The plugin's factory, loaded from the open file itself, never by its name
// again (which may point elsewhere by now); nullptr when it is no plugin of
// ours.
TLivePlotFactory* LoadPluginFile(TPluginFile File);
