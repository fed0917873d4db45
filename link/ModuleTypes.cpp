/*
 * Turns module types into the names people see and type, and names or file letters back into
 * types. Each lookup reads ModuleTypeTable, in the forward direction through TypeFacts and in
 * reverse by a scan from the first row. The scans and the indexing lean on rules about the rows,
 * which the static_asserts prove during the build, so nothing is checked at run time.
 */
#include "link/ModuleTypes.h"

#include <string_view>

namespace {

// Compares the characters; == on the bare pointers would compare addresses.
constexpr bool Same(const char* A, const char* B) {
    return std::string_view(A) == std::string_view(B);
}

// What a row must say for the others to read it: the rows in the
// numbering's order, each name a name of one type only, and inputs and
// outputs that are those of its test family. A row that breaks one fails
// the build here.
constexpr bool RowsInOrder() {
    // Types are numbered from 1, so row 0 must hold type 1.
    for (int I = 0; I < ModuleTypeCount; ++I)
        if (ModuleTypeTable[I].Type != TModuleType(I + 1))
            return false;
    return true;
}

constexpr bool NamesOfOneType() {
    // Both orders of a pair are visited because the last comparison is one-sided: A's command line
    // name against B's caption.
    for (int I = 0; I < ModuleTypeCount; ++I)
        for (int J = 0; J < ModuleTypeCount; ++J) {
            const TModuleTypeFacts &A = ModuleTypeTable[I], &B = ModuleTypeTable[J];
            // Within one row the command line name may equal the caption.
            if (I == J)
                continue;
            if (Same(A.ModuleName, B.ModuleName) || Same(A.CliName, B.CliName) ||
                Same(A.Caption, B.Caption) || Same(A.CliName, B.Caption))
                return false;
        }
    return true;
}

constexpr bool ChannelsOfItsFamily(const TModuleTypeFacts& F) {
    switch (F.TestFamily) {
    case tfDigitalIn:
        return F.Inputs > 0 && F.Outputs == 0 && !F.OutputId;
    case tfDigitalOut:
        return F.Inputs == 0 && F.Outputs > 0 && !F.OutputId;
    case tfDigitalInOut:
        // The outputs answer on the output ID.
        return F.Inputs > 0 && F.Outputs > 0 && F.OutputId;
    case tfAnalogIn:
    case tfAnalogOut:
    case tfCounter:
        break;
    }
    return F.Inputs == 0 && F.Outputs == 0 && !F.OutputId;
}

constexpr bool RecordsOfTheirFields() {
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        // The output ID accounts for the three characters between 11 and 14. Four outputs are the
        // most one hex digit can carry: (1 << 4) - 1 is 15, or F.
        if (!ChannelsOfItsFamily(F) || std::string_view(F.Mask).size() != 14 ||
            F.SetupLength != (F.OutputId ? 14 : 11) || F.Inputs > 4 || F.Outputs > 4)
            return false;
    }
    return true;
}

static_assert(RowsInOrder(), "ModuleTypeTable[Type - 1] must be Type's row");
static_assert(NamesOfOneType(), "a name names two types");
static_assert(RecordsOfTheirFields(),
              "a row's inputs, outputs, output ID and setup length disagree with its test family");

} // namespace

QString TypeCaption(TModuleType Type) {
    return QString::fromUtf8(TypeFacts(Type).Caption);
}

QString TypeCliName(TModuleType Type) {
    return QString::fromLatin1(TypeFacts(Type).CliName);
}

// Accepts the command line name, the caption or the number, with outer blanks dropped and inner
// runs made one. The number is matched as text, so "1" is found and "01" is not.
std::optional<TModuleType> TypeFromName(const QString& Name) {
    const QString Text = Name.simplified();
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Text.compare(QLatin1String(F.CliName), Qt::CaseInsensitive) == 0 ||
            Text.compare(QString::fromUtf8(F.Caption), Qt::CaseInsensitive) == 0 ||
            Text == QString::number(int(F.Type)))
            return F.Type;
    return std::nullopt;
}

// Both letters must match exactly, case included; a pair that no row has gives nothing.
std::optional<TModuleType> TypeFromFileLetters(QChar Family, QChar Direction) {
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Family == QLatin1Char(F.FileFamily) && Direction == QLatin1Char(F.FileDirection))
            return F.Type;
    return std::nullopt;
}
