#include <QApplication>

#include "common/companionapp.h"
#include "tallyscope/earningmain.h"

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication();
    QApplication app(argc, argv);
    return ptr::runTallyscope(QCoreApplication::arguments().mid(1));
}
