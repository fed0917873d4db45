// The smallest window with text in it: a main window with one menu, a label
// and a button. Fonts, the menu bar and the text shaping come with the first
// caption; beside the empty window, this shows what any real window costs.

#include "bench/StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    QMainWindow Window;
    Window.menuBar()->addMenu(QStringLiteral("Fil"))->addAction(QString::fromUtf8("Åbn"));
    auto* Central = new QWidget;
    auto* Layout = new QVBoxLayout(Central);
    Layout->addWidget(new QLabel(QStringLiteral("Intet modul tilsluttet")));
    Layout->addWidget(new QPushButton(QString::fromUtf8("Læs MOD")));
    Window.setCentralWidget(Central);
    ProbeFirstPaint(&Window);
    Window.show();
    return QApplication::exec();
}
