#include "browsersandbox.h"

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

namespace browsersandbox {

bool turnOffForRoot()
{
    if (::geteuid() != 0)
        return false;
    // Read by the browser when it starts, so it must be set before the first view exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    std::fputs("Running as root: the embedded browser runs without its sandbox.\n", stderr);
    return true;
}

} // namespace browsersandbox
