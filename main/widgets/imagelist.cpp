/*
 * Maps an icon index to a two-digit resource file name, e.g. 7 to ":/images/07.png", after
 * registering the resource.
 */
#include "main/widgets/imagelist.h"

static void initImageResources() { Q_INIT_RESOURCE(images); }

namespace ImageList1 {

QIcon icon(int index)
{
    initImageResources();
    if (index < 0 || index >= Count)
        return QIcon();
    return QIcon(QStringLiteral(":/images/%1.png").arg(index, 2, 10, QLatin1Char('0')));
}

} // namespace ImageList1
