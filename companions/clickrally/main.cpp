#include <QApplication>

#include "clickrally/ptcmain.h"
#include "common/companionapp.h"

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication();
    QApplication app(argc, argv);
    return ptr::runClickrally(QCoreApplication::arguments().mid(1));
}
