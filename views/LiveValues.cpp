/*
 * Gathers the readings of the module tests as timed points, draws them as live curves and writes
 * them out as CSV. A reading is stamped with the window's clock and turned into points on the
 * curves its test family feeds. A single-shot timer then gathers a burst of readings into one
 * redraw, which copies the points, shapes the digital inputs as steps and hands curves and axis
 * range to the plot. Captions, stored points and drawn curves are all indexed by TLiveSeries, so
 * they must keep its order.
 */
#include "views/LiveValues.h"

#include "controls/FormLook.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/ShownText.h"
#include "views/TestReport.h"

#include "views/LivePlot.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char* const Captions[lvCount] = {"Analog ind (mA)", "Tæller", "Tæller pr. s", "Ind 1",
                                       "Ind 2",           "Ind 3",  "Ind 4"};

bool IsStep(int Series) {
    return Series >= lvIn1;
}

// The digital inputs are drawn one above the other, 0 and 1 each, so their
// steps do not hide each other.
double StepOffset(int Series) {
    // Input 1 spans 0 to 1, input 2 spans 1.5 to 2.5, and input 4 ends at 5.5. Only the drawing
    // adds this; stored and exported levels stay 0 and 1.
    return (Series - lvIn1) * 1.5;
}

} // namespace

QString LiveSeriesCaption(TLiveSeries Series) {
    return QString::fromUtf8(Captions[Series]);
}

// At least 4, so that thinning frees a place: with 2 or 3 points Half would be 1, the loop in
// Append would keep that point, and the list would grow past its capacity.
TLiveData::TLiveData(int Capacity) : FCapacity(std::max(Capacity, 4)) {}

void TLiveData::Clear() {
    for (auto& P : FPoints)
        P.clear();
    // Without these resets the next count would give a rate against a reading no longer kept, and
    // an input whose level had not changed would get no point until it did.
    FLastCount.reset();
    FLastBit.fill(std::nullopt);
}

void TLiveData::Append(TLiveSeries Series, qint64 Ms, double Value) {
    QList<QPointF>& P = FPoints[Series];
    if (P.size() >= FCapacity && IsStep(Series)) {
        // Thinning would join levels that never followed each other; a
        // step curve gives up its oldest changes instead.
        P.remove(0, P.size() / 2);
    } else if (P.size() >= FCapacity) {
        // Thin the older half: the newer half (more than the last hour at the
        // test window's pace) stays as it came, older points at half the
        // resolution each time round.
        const qsizetype Half = P.size() / 2;
        // At 10000 points Half is 5000: points 0, 2, 4 and so on move to the first 2500 places,
        // the next 2500 places are removed, and 7500 points remain.
        qsizetype Kept = 0;
        for (qsizetype I = 0; I < Half; I += 2)
            P[Kept++] = P[I];
        P.remove(Kept, Half - Kept);
    }
    P.append(QPointF(double(Ms), Value));
}

void TLiveData::Add(TModuleType Type, int32_t Value, qint64 Ms) {
    switch (TypeFacts(Type).TestFamily) {
    case tfAnalogIn:
        Append(lvAnalogIn, Ms, double(Value) * 0.005);
        break;
    case tfCounter: {
        const double Count = double(uint32_t(Value));
        Append(lvCounter, Ms, Count);
        // A count that wrapped past 2^32 still counted on.
        if (FLastCount && Ms > FLastCount->x()) {
            // Unsigned subtraction gives the distance across the wrap: from 4294967290 to 4 is 10,
            // which over 500 ms is 20 per second. A reading no later than the last gives no rate,
            // as the division needs a positive span, but it still replaces the last reading.
            const uint32_t Step = uint32_t(Value) - uint32_t(FLastCount->y());
            Append(lvRate, Ms, double(Step) * 1000.0 / (double(Ms) - FLastCount->x()));
        }
        FLastCount = QPointF(double(Ms), Count);
        break;
    }
    case tfDigitalIn:
    case tfDigitalInOut: {
        const int Inputs = TypeFacts(Type).Inputs;
        // Bit 0 is the first input: a Value of 5 with four inputs gives 1, 0, 1, 0. Inputs must be
        // at most 4, as lvIn1 + 4 is already lvCount.
        for (int I = 0; I < Inputs; ++I) {
            const auto Series = TLiveSeries(lvIn1 + I);
            const int Bit = (Value >> I) & 1;
            // An empty last bit differs from both 0 and 1, so the first reading is recorded
            // whatever its level.
            if (FLastBit[Series] != Bit)
                Append(Series, Ms, Bit);
            FLastBit[Series] = Bit;
        }
        break;
    }
    case tfAnalogOut:
    case tfDigitalOut:
        break;
    }
}

QByteArray TLiveData::Csv() const {
    return Csv(CsvFormatOf(QLocale()));
}

QByteArray TLiveData::Csv(const TCsvFormat& Format) const {
    const QChar Sep = Format.Separator;
    QLocale Numbers = Format.Numbers;
    Numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    QByteArray Text = (QString::fromUtf8("Tid") + Sep + QString::fromUtf8("Måling") + Sep +
                       QString::fromUtf8("Værdi") + QStringLiteral("\r\n"))
                          .toUtf8();
    for (int S = 0; S < lvCount; ++S)
        for (const QPointF& P : FPoints[S]) {
            const QDateTime At = QDateTime::fromMSecsSinceEpoch(qint64(P.x()));
            // Ten significant digits hold the largest count, 4294967295, without rounding. Fields
            // are not quoted, so no caption may contain the separator.
            Text += (At.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + Numbers.decimalPoint() +
                     At.toString(QStringLiteral("zzz")) + Sep + LiveSeriesCaption(TLiveSeries(S)) +
                     Sep + Numbers.toString(P.y(), 'g', 10) + QStringLiteral("\r\n"))
                        .toUtf8();
        }
    return Text;
}

TLiveValues::TLiveValues(QWidget* Parent)
    : QWidget(Parent, Qt::Window), Now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    const QString Caption = QString::fromUtf8("Måleværdier");
    setObjectName(QStringLiteral("LiveValues"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    QStringList Names;
    for (int S = 0; S < lvCount; ++S)
        Names << LiveSeriesCaption(TLiveSeries(S));
    QString Refused;
    // Loading is tried once per program run, so a later window gets the same outcome. Plot is set
    // either way; FPlot stays null without the plugin, and that is what the drawing methods test.
    FPlot = CreateLivePlot(Names, this, &Refused);
    if (FPlot)
        Plot = FPlot;
    else {
        // A plugin that others could have changed is not loaded; the window
        // says which file or folder, so the technician can have it mended.
        auto* Missing = new QLabel(Refused.isEmpty()
                                       ? QStringLiteral("Kurven kan ikke vises")
                                       : QStringLiteral("Kurven kan ikke vises: andre kan ændre %1")
                                             .arg(ShownText(Refused)),
                                   this);
        Missing->setTextFormat(Qt::PlainText);
        Missing->setWordWrap(true);
        Missing->setAlignment(Qt::AlignCenter);
        Plot = Missing;
    }
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->setAccessibleName(Caption);
    Plot->setFocusPolicy(Qt::StrongFocus);

    const auto Button = [this](const char* Name, const char* Text) {
        auto* B = new QPushButton(QString::fromUtf8(Text), this);
        B->setObjectName(QString::fromLatin1(Name));
        B->setAccessibleName(B->text().remove(QLatin1Char('&')));
        return B;
    };
    EksporterCsv = Button("EksporterCsv", "&Eksporter CSV");
    Ryd = Button("Ryd", "&Ryd");
    Luk = Button("Luk", "&Luk");
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(EksporterCsv);
    Buttons->addWidget(Ryd);
    Buttons->addStretch(1);
    Buttons->addWidget(Luk);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Plot, 1);
    Layout->addLayout(Buttons);
    resize(760, 460);

    FRedraw = new QTimer(this);
    FRedraw->setSingleShot(true);
    FRedraw->setInterval(250);
    connect(FRedraw, &QTimer::timeout, this, &TLiveValues::Redraw);
    connect(EksporterCsv, &QPushButton::clicked, this, &TLiveValues::ExportCsvClick);
    connect(Ryd, &QPushButton::clicked, this, &TLiveValues::RydClick);
    connect(Luk, &QPushButton::clicked, this, &QWidget::close);
    CloseOnEscape(this);
    Redraw();
}

void TLiveValues::AddValue(TModuleType Type, qint32 Value) {
    Data.Add(Type, Value, Now());
    // A running timer is left alone: restarting it at each value would put the redraw off for as
    // long as values came faster than every 250 ms.
    if (!FRedraw->isActive())
        FRedraw->start();
}

void TLiveValues::Redraw() {
    if (!FPlot)
        return;
    const qint64 Latest = Now();
    // The time axis covers at least the last minute and widens to the oldest point. Without points
    // the value axis ends up as -0.5 to 1.5.
    double MinX = double(Latest) - 60000, MaxX = double(Latest);
    double MinY = 0, MaxY = 1;
    bool Any = false;
    QList<QList<QPointF>> Curves;
    for (int S = 0; S < lvCount; ++S) {
        const QList<QPointF>& Points = Data.Points(TLiveSeries(S));
        QList<QPointF> Drawn;
        if (IsStep(S)) {
            // A step holds its level until the next change, and up to now.
            Drawn.reserve(Points.size() * 2 + 1);
            // Each later change first carries the old level to its own time: 1 at 0 s and 0 at 5 s
            // become (0, 1), (5, 1), (5, 0). The carried level already includes the offset.
            for (const QPointF& P : Points) {
                if (!Drawn.isEmpty())
                    Drawn << QPointF(P.x(), Drawn.last().y());
                Drawn << QPointF(P.x(), P.y() + StepOffset(S));
            }
            if (!Drawn.isEmpty())
                Drawn << QPointF(std::max(double(Latest), Drawn.last().x()), Drawn.last().y());
        } else
            Drawn = Points;
        for (const QPointF& P : Drawn) {
            if (!Any) {
                MinX = std::min(MinX, P.x());
                MinY = MaxY = P.y();
                Any = true;
            }
            MinX = std::min(MinX, P.x());
            MaxX = std::max(MaxX, P.x());
            MinY = std::min(MinY, P.y());
            MaxY = std::max(MaxY, P.y());
        }
        Curves << std::move(Drawn);
    }
    // A flat curve at 12 gets the range 11.5 to 12.5 instead of an empty one; 0 to 20 gets -1 to
    // 21.
    const double Margin = std::max((MaxY - MinY) * 0.05, 0.5);
    FPlot->Draw(Curves, QRectF(QPointF(MinX, MinY - Margin), QPointF(MaxX, MaxY + Margin)));
}

QList<QPointF> TLiveValues::Drawn(TLiveSeries Series) const {
    return FPlot ? FPlot->Drawn(Series) : QList<QPointF>();
}

bool TLiveValues::Shown(TLiveSeries Series) const {
    return FPlot && FPlot->Shown(Series);
}

void TLiveValues::ExportCsvClick() {
    Guarded([this] {
        TFileDialogOptions Options;
        Options.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        Options.FileName = QString::fromUtf8("måleværdier.csv");
        Options.DefaultExt = QStringLiteral("csv");
        Options.FilterDescription = QStringLiteral("CSV");
        Options.FilterPattern = QStringLiteral("*.csv");
        Options.OverwritePrompt = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        if (!FileName)
            return;
        // If saving throws, the signal below is skipped, so no success is announced.
        SaveTextFile(*FileName, Data.Csv());
        emit Saved(QString::fromUtf8("Måleværdier gemt: ") + *FileName);
    });
}

void TLiveValues::RydClick() {
    Data.Clear();
    Redraw();
}
