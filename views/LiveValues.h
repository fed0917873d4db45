#pragma once
// "Måleværdier": every value the tests read, over time - analog input in mA,
// the counter and its rate per second, the digital inputs as steps. Follows a
// continuous run live; keeps a whole working day at bounded memory.

#include "link/Protocol.h"
#include "records/LogCsv.h"

#include <QList>
#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QTimer;
class TLivePlot;

enum TLiveSeries { lvAnalogIn, lvCounter, lvRate, lvIn1, lvIn2, lvIn3, lvIn4, lvCount };

// The curve's caption ("Analog ind (mA)", ...), for the plot and the CSV.
QString LiveSeriesCaption(TLiveSeries Series);

// The values as points (x: milliseconds since the epoch). Each curve keeps at
// most Capacity points: when full, the older half is thinned to every other
// point, so the whole run stays, the recent part at full resolution, in
// memory that does not grow. A digital input keeps only its changes, the
// newest Capacity of them.
class TLiveData {
public:
    explicit TLiveData(int Capacity = 10000);

    // A value read by a test of Type at Ms; types that read nothing are
    // passed over.
    void Add(TModuleType Type, int32_t Value, qint64 Ms);
    void Clear();

    const QList<QPointF>& Points(TLiveSeries Series) const { return FPoints[Series]; }
    int Capacity() const { return FCapacity; }

    // Every point as CSV: time, curve, value, in the order of the curves, in
    // the form the module log's export has (records/LogCsv.h): under a
    // Danish locale ";" between fields and a decimal comma, in the value and
    // in the time's milliseconds alike; the user's language's form unless
    // told.
    QByteArray Csv() const;
    QByteArray Csv(const TCsvFormat& Format) const;

private:
    void Append(TLiveSeries Series, qint64 Ms, double Value);

    int FCapacity;
    std::array<QList<QPointF>, lvCount> FPoints;
    std::optional<QPointF> FLastCount; // for the rate: the counter's last reading
    std::array<std::optional<int>, lvCount> FLastBit;
};

class TLiveValues : public QWidget {
    Q_OBJECT
public:
    explicit TLiveValues(QWidget* Parent = nullptr);

    // The plot, or in its place a line saying it cannot be drawn.
    QWidget* Plot;
    QPushButton *EksporterCsv, *Ryd, *Luk;
    TLiveData Data;
    // The clock of the time axis; tests set their own.
    std::function<qint64()> Now;

    // A value a test read, from the test window.
    void AddValue(TModuleType Type, qint32 Value);
    // The curve as drawn (a digital input with its steps), and whether it
    // shows; empty and hidden without the plot.
    QList<QPointF> Drawn(TLiveSeries Series) const;
    bool Shown(TLiveSeries Series) const;

    void ExportCsvClick();
    void RydClick();
    // Draws the curves from Data now; AddValue leaves it to a short timer,
    // so a fast run redraws a few times a second, not at every value.
    void Redraw();

signals:
    // The values were saved: "Måleværdier gemt: FILE", for the main
    // window's status line.
    void Saved(const QString& Note);

private:
    QTimer* FRedraw;
    TLivePlot* FPlot = nullptr;
};
