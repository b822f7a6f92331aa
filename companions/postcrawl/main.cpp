#include <QApplication>

#include "common/companionapp.h"
#include "postcrawl/inboxmain.h"

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication();
    QApplication app(argc, argv);
    return ptr::runPostcrawl(QCoreApplication::arguments().mid(1));
}
