#include "views/LivePlot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <unistd.h>

namespace {

// A plugin is code run in the program: only one that no other user could
// have put there or changed. What its group may write passes: with a umask
// of 002 every folder of the user's is so, and the group is the user's own.
bool Trusted(const QFileInfo& File) {
    if (!File.isFile())
        return false;
    const uint Owner = File.ownerId();
    if (Owner != 0 && Owner != uint(geteuid()))
        return false;
    const QFileInfo Dir(File.absolutePath());
    return !(File.permissions() & QFile::WriteOther) && !(Dir.permissions() & QFile::WriteOther);
}

TLivePlotFactory* Factory() {
    static TLivePlotFactory* Found = []() -> TLivePlotFactory* {
        // Installed beside the program (relocatable, as a package unpacked
        // anywhere), else where the build put it.
        const QStringList Dirs = {QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QStringLiteral(DINPROG_PLUGIN_RELDIR)),
                                  QStringLiteral(DINPROG_BUILD_PLUGIN_DIR)};
        for (const QString& Dir : Dirs) {
            const QFileInfo File(QDir(Dir).filePath(QStringLiteral("libdinprog_liveplot.so")));
            if (!Trusted(File))
                continue;
            QPluginLoader Loader(File.absoluteFilePath());
            if (auto* F = qobject_cast<TLivePlotFactory*>(Loader.instance()))
                return F;
        }
        return nullptr;
    }();
    return Found;
}

} // namespace

TLivePlot* CreateLivePlot(const QStringList& Captions, QWidget* Parent) {
    TLivePlotFactory* F = Factory();
    return F ? F->Create(Captions, Parent) : nullptr;
}
