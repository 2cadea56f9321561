// Prints the data folder this executable finds, for the test that moves a copy
// of it around.
#include "core/datafolder.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs(pairsift::dataFolder().toUtf8().constData(), stdout);
    return 0;
}
