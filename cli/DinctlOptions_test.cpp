// The man pages (Danish and English) and the bash completion against
// dinctl's table of commands and options: every command and option of the
// table in each, each option under the commands that take it, and nothing
// the table does not have.

#include "cli/Dinctl.h"
#include "cli/DinctlOptions.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets compared as their sorted words, so a failure reads.
std::string Words(const QSet<QString>& Set) {
    QStringList List(Set.begin(), Set.end());
    List.sort();
    return List.join(' ').toStdString();
}

QString Long(const TDinctlOption& O) {
    return QStringLiteral("--") + QLatin1String(O.Long);
}

// The table's option for "-p" or "--port"; nullptr for none.
const TDinctlOption* Named(const QString& Word) {
    for (const TDinctlOption& O : DinctlOptions())
        if (Word == Long(O) || (O.Short && Word == QStringLiteral("-%1").arg(QLatin1Char(O.Short))))
            return &O;
    return nullptr;
}

QSet<QString> LongsOf(unsigned Command) {
    QSet<QString> Longs;
    for (const TDinctlOption& O : DinctlOptions())
        if (O.Commands & Command)
            Longs << Long(O);
    return Longs;
}

QSet<QString> AllLongs() {
    QSet<QString> Longs;
    for (const TDinctlOption& O : DinctlOptions())
        Longs << Long(O);
    return Longs;
}

QSet<QString> CommandNames() {
    QSet<QString> Names;
    for (const TDinctlCommand& C : DinctlCommands())
        Names << QString::fromLatin1(C.Name);
    return Names;
}

// The options a piece of the man page names, by their long names; a word
// the table does not know stays as written, so the comparison shows it.
QSet<QString> OptionsNamedIn(const QString& Roff) {
    QSet<QString> Longs;
    static const QRegularExpression Word(
        QStringLiteral("\\\\-(\\\\-[a-z][a-z\\\\-]*|[a-zA-Z]\\b)"));
    for (auto It = Word.globalMatch(Roff); It.hasNext();) {
        QString Text = It.next().captured(0);
        Text.remove(QLatin1Char('\\'));
        const TDinctlOption* O = Named(Text);
        Longs << (O ? Long(*O) : Text);
    }
    return Longs;
}

// Each man page with its own names for the sections the tests read.
struct TManPage {
    const char* Language;
    const char* File;
    const char* Commands;
    const char* Options;
    const char* ExitStatus;
    const char* Files;
};

const TManPage ManPages[] = {
    {"da", DINCTL_MAN_PAGE_DA, "KOMMANDOER", "TILVALG", "AFSLUTNINGSSTATUS", "FILER"},
    {"en", DINCTL_MAN_PAGE_EN, "COMMANDS", "OPTIONS", "EXIT STATUS", "FILES"},
};

// A failure names the page by its language.
void PrintTo(const TManPage& Page, std::ostream* Out) {
    *Out << Page.Language;
}

QString ManPageText(const TManPage& Page) {
    QFile File(QString::fromUtf8(Page.File));
    EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << Page.File;
    return QString::fromUtf8(File.readAll());
}

// The text of section Name (".SH NAME" up to the next ".SH").
QString Section(const QString& Page, const QString& Name) {
    const qsizetype From = Page.indexOf(QStringLiteral(".SH ") + Name + QLatin1Char('\n'));
    EXPECT_GE(From, 0) << Name.toStdString();
    const qsizetype To = Page.indexOf(QStringLiteral("\n.SH "), From + 1);
    return Page.mid(From, To < 0 ? -1 : To - From) + QLatin1Char('\n');
}

class DinctlManPage : public testing::TestWithParam<TManPage> {
protected:
    QString SectionOf(const char* Name) const {
        return Section(ManPageText(GetParam()), QString::fromUtf8(Name));
    }
};

TEST_P(DinctlManPage, SynopsisGivesEachCommandItsOptions) {
    const QString Synopsis = SectionOf("SYNOPSIS");
    QSet<QString> Seen;
    // One block per command: ".B dinctl NAME" up to ".br" or the end.
    for (const QString& Block : Synopsis.split(QStringLiteral("\n.br\n"))) {
        static const QRegularExpression Head(QStringLiteral("\\.B dinctl (\\S+)"));
        const QRegularExpressionMatch M = Head.match(Block);
        ASSERT_TRUE(M.hasMatch()) << Block.toStdString();
        const QString Name = M.captured(1);
        Seen << Name;
        const TDinctlCommand* Command = FindDinctlCommand(Name);
        ASSERT_NE(Command, nullptr)
            << "the man page has a command the table lacks: " << Name.toStdString();
        EXPECT_EQ(Words(OptionsNamedIn(Block)), Words(LongsOf(Command->Bit))) << Name.toStdString();
    }
    EXPECT_EQ(Words(Seen), Words(CommandNames()));
}

TEST_P(DinctlManPage, DescribesEveryCommandAndOption) {
    QSet<QString> Commands;
    static const QRegularExpression Entry(QStringLiteral("\\.TP\\n\\.B ([a-z]+)\\n"));
    for (auto It = Entry.globalMatch(SectionOf(GetParam().Commands)); It.hasNext();)
        Commands << It.next().captured(1);
    EXPECT_EQ(Words(Commands), Words(CommandNames()));

    // Each entry's first line names its options, short and long together.
    const QString Options = SectionOf(GetParam().Options);
    QSet<QString> Described;
    static const QRegularExpression Head(QStringLiteral("\\.T[PQ]\\n([^\\n]*)\\n"));
    for (auto It = Head.globalMatch(Options); It.hasNext();) {
        const QString Line = It.next().captured(1);
        Described += OptionsNamedIn(Line);
        static const QRegularExpression Pair(
            QStringLiteral("\\\\-([a-zA-Z])\\W+\\\\-\\\\-([a-z\\\\-]+)"));
        if (const QRegularExpressionMatch P = Pair.match(Line); P.hasMatch()) {
            const TDinctlOption* O = Named(QStringLiteral("--") + P.captured(2).remove('\\'));
            ASSERT_NE(O, nullptr) << Line.toStdString();
            EXPECT_EQ(QString(QLatin1Char(O->Short)), P.captured(1)) << Line.toStdString();
        }
    }
    EXPECT_EQ(Words(Described), Words(AllLongs()));
}

TEST_P(DinctlManPage, NamesEveryExitStatus) {
    const QString Statuses = SectionOf(GetParam().ExitStatus);
    for (const int Status : {dsDone, dsFailed, dsUsage, dsNotLogged, dsInterrupted})
        EXPECT_TRUE(Statuses.contains(QStringLiteral(".B %1\n").arg(Status))) << Status;
}

// The files section names the files where the program keeps them, the
// folders as the user's environment names them.
TEST_P(DinctlManPage, NamesTheFilesWhereTheProgramKeepsThem) {
    QTemporaryDir Data, Config;
    ASSERT_TRUE(Data.isValid() && Config.isValid());
    const QByteArray DataWas = qgetenv("XDG_DATA_HOME"), ConfigWas = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", Data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
    SetModuleLogFolder(QString());
    SetSettingsFile(QString());
    const QStringList Files = {Settings().FileName(), ModuleLogDatabase(), ModuleLogFile(),
                               RotatedModuleLogFile()};
    DataWas.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", DataWas);
    ConfigWas.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", ConfigWas);

    QSet<QString> Named;
    static const QRegularExpression Entry(QStringLiteral("\\.T[PQ]\\n\\.I ([^\\n]*)\\n"));
    for (auto It = Entry.globalMatch(SectionOf(GetParam().Files)); It.hasNext();)
        Named << It.next().captured(1).remove(QLatin1Char('\\'));
    for (QString File : Files) {
        File.replace(Data.path(), QStringLiteral("$XDG_DATA_HOME"))
            .replace(Config.path(), QStringLiteral("$XDG_CONFIG_HOME"));
        EXPECT_TRUE(Named.contains(File)) << File.toStdString() << " among " << Words(Named);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DinctlManPage, testing::ValuesIn(ManPages),
                         [](const testing::TestParamInfo<TManPage>& Info) {
                             return std::string(Info.param.Language);
                         });

// What the completion offers after the words typed, with bash-completion's
// two helpers stood in for.
QStringList Offered(const QStringList& Typed) {
    QString Script = QStringLiteral(
        "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD - 1]};"
        " words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; }\n"
        "_filedir() { COMPREPLY=(FILES); }\n"
        "source \"$1\"\n"
        "shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _dinctl\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    TSpawned Bash(QStringLiteral("bash"), QStringList{"-c", Script, "bash", DINCTL_COMPLETION} +
                                              QStringList{"dinctl"} + Typed);
    EXPECT_TRUE(Bash.WaitForFinished(10000));
    EXPECT_EQ(Bash.ExitCode(), 0) << Bash.TakeErrors().toStdString();
    return QString::fromUtf8(Bash.TakeOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(DinctlTable, CompletionOffersTheTablesCommandsAndOptions) {
    QStringList Offer = Offered({""});
    QSet<QString> Expected = CommandNames();
    for (const TDinctlOption& O : DinctlOptions())
        if (O.Commands == 0)
            Expected << Long(O);
    EXPECT_EQ(Words(QSet<QString>(Offer.begin(), Offer.end())), Words(Expected));

    for (const TDinctlCommand& C : DinctlCommands()) {
        SCOPED_TRACE(C.Name);
        Offer = Offered({QString::fromLatin1(C.Name), QStringLiteral("-")});
        QSet<QString> Options;
        for (const TDinctlOption& O : DinctlOptions())
            if (O.Commands == 0 || (O.Commands & C.Bit)) {
                Options << Long(O);
                if (O.Short)
                    Options << QStringLiteral("-%1").arg(QLatin1Char(O.Short));
            }
        // --version needs no command.
        Options.remove(QStringLiteral("--version"));
        Options.remove(QStringLiteral("-V"));
        Options.remove(QStringLiteral("-h"));
        EXPECT_EQ(Words(QSet<QString>(Offer.begin(), Offer.end())), Words(Options));

        // After an option, its value: a choice of the table's, a file, or
        // nothing to offer.
        for (const TDinctlOption* O : OptionsOf(C)) {
            if (!O->ValueName)
                continue;
            SCOPED_TRACE(O->Long);
            Offer = Offered({QString::fromLatin1(C.Name), Long(*O), QString()});
            if (O->Choices) {
                EXPECT_EQ(Offer, O->Choices());
            } else if (O->File) {
                EXPECT_EQ(Offer, QStringList{"FILES"});
            } else if (QLatin1String(O->Long) != QLatin1String("port")) {
                EXPECT_TRUE(Offer.isEmpty()) << Offer.join(' ').toStdString();
            }
        }
    }
}

// --help comes from the same table: the global one lists every command,
// each command's names its own options and no other; every line fits a
// terminal of 80 columns.
TEST(DinctlTable, HelpIsPerCommandAndFitsTheTerminal) {
    const QString Help = DinctlHelp();
    for (const TDinctlCommand& C : DinctlCommands())
        EXPECT_TRUE(Help.contains(QStringLiteral("\n  ") + QLatin1String(C.Name) + ' ')) << C.Name;
    for (const QString& Line : Help.split('\n'))
        EXPECT_LE(Line.size(), 80) << Line.toStdString();

    for (const TDinctlCommand& C : DinctlCommands()) {
        SCOPED_TRACE(C.Name);
        const QString Own = DinctlCommandHelp(C);
        EXPECT_TRUE(Own.startsWith(QStringLiteral("Brug: dinctl ") + QLatin1String(C.Name)));
        EXPECT_TRUE(Own.contains(QStringLiteral("\nEksempel:\n  dinctl ") + QLatin1String(C.Name)));
        for (const QString& Line : Own.split('\n'))
            EXPECT_LE(Line.size(), 80) << Line.toStdString();
        // Its options' section: what the table gives the command, --help too.
        const qsizetype From = Own.indexOf(QStringLiteral("\nTilvalg:\n"));
        const qsizetype To = Own.indexOf(QStringLiteral("\nEksempel:\n"));
        ASSERT_GE(From, 0);
        ASSERT_GT(To, From);
        QSet<QString> Expected = LongsOf(C.Bit);
        Expected << QStringLiteral("--help");
        QSet<QString> Leads;
        static const QRegularExpression Lead(
            QStringLiteral("\n  (?:-[a-zA-Z], )?(--[a-z-]+)|\n      (--[a-z-]+)"));
        for (auto It = Lead.globalMatch(Own.mid(From, To - From)); It.hasNext();) {
            const QRegularExpressionMatch M = It.next();
            Leads << (M.captured(1).isEmpty() ? M.captured(2) : M.captured(1));
        }
        EXPECT_EQ(Words(Leads), Words(Expected));
    }
}

} // namespace

TEST(DinctlTable, EveryExitStatusIsInTheHelp) {
    for (const int Status : {dsDone, dsFailed, dsUsage, dsNotLogged, dsInterrupted})
        EXPECT_TRUE(DinctlHelp().contains(QStringLiteral("\n  %1 ").arg(Status))) << Status;
}
