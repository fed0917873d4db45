#pragma once
// Text that came from outside the program (a module's reply, a file, a
// server's message, a record of another station) as a window, a box or a
// terminal shows it: control characters as the traffic view writes them
// ("<CR>", "<LF>", "<1B>"), so an escape sequence cannot steer a terminal
// and a line break cannot fake a line of its own. Widgets that show it take
// it as plain text, never as markup.

#include <QString>
#include <QStringView>

// The control characters in Kept are left as they are: a box's line breaks,
// the tabs between the columns of dinctl's lines.
QString ShownText(const QString& Text, QStringView Kept = {});
