/*
 * Looks up module types in ModuleTypeTable: the caption by the type's number, a type by walking
 * the rows to the first match.
 */
#include "link/ModuleTypes.h"

QString TypeCaption(TModuleType Type) {
    return QString::fromUtf8(TypeFacts(Type).Caption);
}

std::optional<TModuleType> TypeFromCliName(const QString& Name) {
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Name == QLatin1String(F.CliName))
            return F.Type;
    return std::nullopt;
}

// Case counts: 'D' with 'B' gives mdDigInOut, 'd' with 'B' nothing.
std::optional<TModuleType> TypeFromFileLetters(QChar Family, QChar Direction) {
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Family == QLatin1Char(F.FileFamily) && Direction == QLatin1Char(F.FileDirection))
            return F.Type;
    return std::nullopt;
}
