// The start-up every Qt Core program pays (the libraries loaded, the
// application object made), beside which bench/log_search puts dinctl's
// searches.
#include <QCoreApplication>

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    return 0;
}
