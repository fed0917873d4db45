#include "link/ModuleTypes.h"

#include <gtest/gtest.h>

// Every front end reads a type's name by the one rule: the command-line
// name or the caption in any case, blanks around or doubled, or the number.
TEST(ModuleTypes, OneRuleForATypesName) {
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        const QString Cli = QString::fromLatin1(F.CliName);
        const QString Caption = QString::fromUtf8(F.Caption);
        for (const QString& Name :
             {Cli, Cli.toUpper(), Caption, Caption.toLower(), Caption.toUpper(),
              QStringLiteral("  ") +
                  QString(Caption).replace(QLatin1Char(' '), QStringLiteral("  ")),
              QStringLiteral(" %1\t").arg(Cli), QString::number(int(F.Type))})
            EXPECT_EQ(TypeFromName(Name), F.Type) << qPrintable(Name);
    }
    // The names the simulator, dinprog --simulate and dinctl were each given.
    EXPECT_EQ(TypeFromName(QStringLiteral("5")), mdDigInOut);
    EXPECT_EQ(TypeFromName(QStringLiteral("DIGINPUT")), mdDigInp);
    EXPECT_EQ(TypeFromName(QString::fromUtf8("tæller INPUT modul")), mdCountIn);
    for (const QString& Other :
         {QString(), QStringLiteral(" "), QStringLiteral("analog"), QStringLiteral("digital"),
          QStringLiteral("0"), QString::number(ModuleTypeCount + 1), QStringLiteral("05"),
          QStringLiteral("3.0"), QStringLiteral("anain x"), QStringLiteral("anai"),
          QStringLiteral("Analog input")})
        EXPECT_FALSE(TypeFromName(Other)) << qPrintable(Other);
}
