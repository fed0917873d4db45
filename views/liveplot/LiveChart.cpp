// The plugin that draws "Måleværdier" with Qt Charts.

#include "views/LivePlot.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Plots one line per caption against a shared time axis and value axis. The constructor builds the
// chart once, and each Draw then replaces points and ranges in place. A curve's position in the
// captions is its index in Draw, Drawn and Shown alike. The factory at the end hands such plots
// out through the plugin interface.
class TLiveChart : public TLivePlot {
public:
    TLiveChart(const QStringList& Captions, QWidget* Parent) : TLivePlot(Parent) {
        FChart = new QChart;
        // The axis's numbers in the user's form, as the window's others.
        FChart->setLocalizeNumbers(true);
        FTime = new QDateTimeAxis;
        FTime->setFormat(QStringLiteral("HH:mm:ss"));
        FTime->setTitleText(QStringLiteral("Tid"));
        FValues = new QValueAxis;
        FChart->addAxis(FTime, Qt::AlignBottom);
        FChart->addAxis(FValues, Qt::AlignLeft);
        for (const QString& Caption : Captions) {
            auto* Line = new QLineSeries;
            Line->setName(Caption);
            // The series must be in the chart, as the axes already are, before attachAxis can bind
            // it. The chart then owns it, so FSeries only borrows the pointers.
            FChart->addSeries(Line);
            Line->attachAxis(FTime);
            Line->attachAxis(FValues);
            FSeries << Line;
        }
        // The view takes ownership of the chart, and with it the axes and series.
        auto* View = new QChartView(FChart, this);
        View->setRenderHint(QPainter::Antialiasing);
        // The plot as a whole takes the focus and the name, not its inner view.
        View->setFocusPolicy(Qt::NoFocus);
        auto* Layout = new QVBoxLayout(this);
        Layout->setContentsMargins(0, 0, 0, 0);
        Layout->addWidget(View);
    }

    void Draw(const QList<QList<QPointF>>& Curves, const QRectF& Range) override {
        // Stops at the shorter list: a caption with no entry in Curves keeps its former points and
        // visibility.
        for (qsizetype S = 0; S < FSeries.size() && S < Curves.size(); ++S) {
            FSeries[S]->replace(Curves[S]);
            // An empty curve leaves the legend as well as the plot, until a later call brings it
            // points.
            const bool Visible = !Curves[S].isEmpty();
            for (QLegendMarker* Marker : FChart->legend()->markers(FSeries[S]))
                Marker->setVisible(Visible);
            FSeries[S]->setVisible(Visible);
        }
        // Range's x runs in milliseconds since the epoch; fractions are cut off.
        FTime->setRange(QDateTime::fromMSecsSinceEpoch(qint64(Range.left())),
                        QDateTime::fromMSecsSinceEpoch(qint64(Range.right())));
        // QRectF's top is its y and bottom is y plus height, so top 4 with height 16 gives an axis
        // from 4 to 20.
        FValues->setRange(Range.top(), Range.bottom());
        // Works on the range just set, and may widen it to round tick values.
        FValues->applyNiceNumbers();
    }

    QList<QPointF> Drawn(int Curve) const override { return FSeries.value(Curve)->points(); }
    bool Shown(int Curve) const override { return FSeries.value(Curve)->isVisible(); }

private:
    QChart* FChart;
    QDateTimeAxis* FTime;
    QValueAxis* FValues;
    QList<QLineSeries*> FSeries;
};

} // namespace

class TLiveChartPlugin : public QObject, public TLivePlotFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DINPROG_LIVE_PLOT_IID)
    Q_INTERFACES(TLivePlotFactory)
public:
    TLivePlot* Create(const QStringList& Captions, QWidget* Parent) override {
        return new TLiveChart(Captions, Parent);
    }
};

#include "LiveChart.moc"
