#pragma once
// The plot of "Måleværdier". It is drawn with Qt Charts, which with the
// OpenGL libraries it brings costs the program's start-up more than the rest
// of that window; so the plot lives in a plugin, loaded when the window is
// first opened, and a program without the plugin still keeps and exports the
// values.

#include <QList>
#include <QPointF>
#include <QRectF>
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

// A plot from the plugin, or nullptr when the plugin is missing or broken.
TLivePlot* CreateLivePlot(const QStringList& Captions, QWidget* Parent);
