/*
 * Puts a Danish reason in front of the system's error text, from one table searched either by
 * errno or by the system's wording. What the table lacks comes back as the system said it.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

struct TReason {
    int Errno;
    const char* Danish; // UTF-8
};
// The reasons a technician meets, in their words.
const TReason Reasons[] = {
    {EACCES, "ingen adgang"},
    {EPERM, "ingen adgang"},
    {EROFS, "ingen adgang, skrivebeskyttet"},
    {EBUSY, "optaget af et andet program"},
    {ENODEV, "enheden er væk"},
    {ENXIO, "enheden er væk"},
    {EIO, "enheden er væk"},
    {ENOENT, "findes ikke"},
    {ENOSPC, "disken er fuld"},
    {EDQUOT, "disken er fuld"},
    {EFBIG, "filen er for stor"},
    {EPIPE, "ingen læser den"},
    {EMFILE, "for mange åbne filer"},
    {ENFILE, "for mange åbne filer"},
};

QString Raw(int Errno) {
    return QString::fromLocal8Bit(std::generic_category().message(Errno));
}

} // namespace

QString SystemErrorText(int Errno) {
    for (const TReason& R : Reasons)
        if (R.Errno == Errno)
            return QString::fromUtf8(R.Danish) + QStringLiteral(" (") + Raw(Errno) +
                   QLatin1Char(')');
    return Raw(Errno);
}

// With no errno at hand, each entry's system message is looked for inside Text, and the first hit
// in table order wins. An empty message is skipped because every text contains it. Whatever
// surrounds the message stays within the brackets.
QString SystemReasonText(const QString& Text) {
    for (const TReason& R : Reasons)
        if (const QString System = Raw(R.Errno); !System.isEmpty() && Text.contains(System))
            return QString::fromUtf8(R.Danish) + QStringLiteral(" (") + Text + QLatin1Char(')');
    return Text;
}
