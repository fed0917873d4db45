#include "platform/AppServices.h"
#include "platform/ErrorReport.h"
#include "platform/RecordingDialogs.h"
#include "platform/SystemError.h"
#include "platform/Win1252.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

TEST(ErrorReport, FullStopOnlyWhenLastCharacterSortsAboveDot) {
    struct Case {
        const char* Name;
        QString Message;
        QString Shown;
    } Cases[] = {
        {"component message ends in a blank", "Error accessing specified device (Error: 2) ",
         "Error accessing specified device (Error: 2) "},
        {"conversion error ends in a letter", "'$' is not a valid integer value",
         "'$' is not a valid integer value."},
        {"already ends in a dot", "Done.", "Done."},
        {"ends in a comma, below the dot", "a,", "a,"},
        {"ends in a slash, above the dot", "a/", "a/."},
        {"ends in a Danish letter", QString::fromUtf8("Fejl på"), QString::fromUtf8("Fejl på.")},
        {"empty", "", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ErrorReportText(C.Message), C.Shown) << C.Name;
}

TEST(ErrorReport, GuardedShowsWarningsAsWarningsAbortsNotAndEverythingElseAsTheReport) {
    TScopedRecordingDialogs Rec;
    Guarded([] { throw EWarning("Kan ikke læse modul", "     MODUL FEJL"); });
    Guarded([] { throw EConvertError("'$' is not a valid integer value"); });
    Guarded([] { throw std::runtime_error("boom"); });
    Guarded([] { throw EAbort(); }); // told already: no box
    Guarded([] {});
    ASSERT_EQ(Rec.Boxes.size(), 3u);
    EXPECT_EQ(Rec.Boxes[0].Caption, "     MODUL FEJL");
    EXPECT_EQ(Rec.Boxes[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(Rec.Boxes[1].Text, "'$' is not a valid integer value.");
    EXPECT_EQ(Rec.Boxes[1].Caption, "DinProg");
    EXPECT_EQ(Rec.Boxes[1].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Rec.Boxes[2].Text, "boom.");
}

// The reasons a user meets in Danish, the system's words after them; any
// other as the system says it.
TEST(SystemError, TheReasonsUsersMeetAreDanishWithTheSystemsWordsAfter) {
    const struct {
        int Errno;
        const char* Danish;
    } Cases[] = {
        {EACCES, "ingen adgang"},   {EBUSY, "optaget af et andet program"},
        {ENODEV, "enheden er væk"}, {ENOENT, "findes ikke"},
        {ENOSPC, "disken er fuld"}, {EMFILE, "for mange åbne filer"},
    };
    for (const auto& C : Cases) {
        const QString Raw = QString::fromLocal8Bit(std::strerror(C.Errno));
        const QString Expected = QString::fromUtf8(C.Danish) + QStringLiteral(" (") + Raw + ')';
        EXPECT_EQ(SystemErrorText(C.Errno), Expected) << C.Danish;
        EXPECT_EQ(SystemReasonText(Raw), Expected) << C.Danish;
    }
    EXPECT_EQ(SystemErrorText(EINVAL), QString::fromLocal8Bit(std::strerror(EINVAL)));
    // A file's reason as Qt gives it.
    QFile Missing(QStringLiteral("/nonexistent-folder/setup.dat"));
    EXPECT_FALSE(Missing.open(QIODevice::ReadOnly));
    EXPECT_TRUE(SystemReasonText(Missing.errorString()).startsWith(QStringLiteral("findes ikke (")))
        << Missing.errorString().toStdString();
}

TEST(Win1252, RoundTripsEveryByte) {
    QByteArray All;
    for (int B = 0; B < 256; ++B)
        All.append(char(B));
    EXPECT_EQ(ToAnsi(FromAnsi(All)), All);
}

TEST(Win1252, DanishLettersAndTheHighRange) {
    EXPECT_EQ(ToAnsi(QString::fromUtf8("Æøå€")), QByteArray("\xC6\xF8\xE5\x80"));
    EXPECT_EQ(FromAnsi(QByteArray("T\xE6ller")), QString::fromUtf8("Tæller"));
    EXPECT_FALSE(IsAnsiChar(QChar(0x0394))); // Greek capital delta has no byte
    EXPECT_EQ(ToAnsi(QString(QChar(0x0394))), QByteArray("?"));
}

TEST(AppServices, WaitMessagesBlocksUntilTheDeadlineWhenNothingHappens) {
    int Argc = 0;
    QCoreApplication App(Argc, nullptr);
    // A wait may return early after serving some internal event, but a loop of
    // waits must not spin: over 50 ms it comes back only a handful of times.
    const uint32_t Start = Application().GetTickCount();
    int Passes = 0;
    while (uint32_t(Application().GetTickCount() - Start) < 50) {
        Application().WaitMessages(50 - uint32_t(Application().GetTickCount() - Start));
        ++Passes;
    }
    EXPECT_LT(Passes, 10);
}

// The wake-up timer is left running after a wait. A later, shorter wait must
// still end at its own deadline, also in a new application after the first
// one went with the timer still running.
TEST(AppServices, AShorterWaitAfterALongerOneEndsAtItsOwnDeadline) {
    int Argc = 0;
    for (const char* Name : {"first application", "a new application"}) {
        QCoreApplication App(Argc, nullptr);
        bool Served = false;
        QTimer::singleShot(5, [&] { Served = true; });
        const uint32_t Start = Application().GetTickCount();
        // Ended by the event long before its deadline of a minute.
        while (!Served && uint32_t(Application().GetTickCount() - Start) < 60000)
            Application().WaitMessages(60000);
        ASSERT_TRUE(Served) << Name;
        const uint32_t ShortStart = Application().GetTickCount();
        while (uint32_t(Application().GetTickCount() - ShortStart) < 20)
            Application().WaitMessages(20 - uint32_t(Application().GetTickCount() - ShortStart));
        EXPECT_LT(uint32_t(Application().GetTickCount() - ShortStart), 10000u) << Name;
    }
}

TEST(AppServices, TheCoarseTickCountLagsTheTickCountByATickAtMost) {
    // Between two precise readings, the coarse one is never ahead of the
    // second and at most a system tick (4 or 10 ms) behind the first,
    // however long the thread is kept off the processor in between.
    for (int I = 0; I < 1000; ++I) {
        const uint32_t Before = Application().GetTickCount();
        const uint32_t Coarse = Application().GetCoarseTickCount();
        const uint32_t After = Application().GetTickCount();
        EXPECT_GE(int32_t(After - Coarse), 0);
        EXPECT_LE(int32_t(Before - Coarse), 20);
    }
}

TEST(AppServices, WaitMessagesReturnsWhenAnEventIsServed) {
    int Argc = 0;
    QCoreApplication App(Argc, nullptr);
    bool Served = false;
    QTimer::singleShot(10, [&] { Served = true; });
    const uint32_t Start = Application().GetTickCount();
    while (!Served && uint32_t(Application().GetTickCount() - Start) < 5000)
        Application().WaitMessages(5000);
    EXPECT_TRUE(Served);
    EXPECT_LT(uint32_t(Application().GetTickCount() - Start), 2000u);
}

// The application object is made on Qt's own event dispatcher, and programs
// started afterwards inherit no choice; a choice the environment already made
// stands, before and after.
TEST(AppServices, TheApplicationRunsOnQtsOwnEventDispatcher) {
    const struct {
        const char* Before; // QT_NO_GLIB before, nullptr: not set
        const char* After;
    } Cases[] = {{nullptr, nullptr}, {"1", "1"}, {"yes", "yes"}};
    for (const auto& C : Cases) {
        if (C.Before)
            qputenv("QT_NO_GLIB", C.Before);
        else
            qunsetenv("QT_NO_GLIB");
        int Argc = 0;
        TQtEventDispatcherChoice Choice;
        QCoreApplication App(Argc, nullptr);
        Choice.Release();
        const QAbstractEventDispatcher* Dispatcher = QCoreApplication::eventDispatcher();
        ASSERT_NE(Dispatcher, nullptr);
        EXPECT_FALSE(Dispatcher->inherits("QEventDispatcherGlib"))
            << Dispatcher->metaObject()->className();
        if (C.After)
            EXPECT_EQ(qgetenv("QT_NO_GLIB"), QByteArray(C.After));
        else
            EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
    }
    qunsetenv("QT_NO_GLIB");
}
