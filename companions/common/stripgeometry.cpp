/*
 * Widget-free rectangle and caption rules for the strip window, each computed only from its
 * arguments.
 */
#include "common/stripgeometry.h"

namespace ptr {

QRect stripGeometry(int workAreaHeight, int slot)
{
    return QRect(0, workAreaHeight - kStripHeight * slot, kStripWidth, kStripHeight);
}

QRect problemGeometry(const QRect &current)
{
    return QRect(0, current.top() - kProblemHeight, kProblemWidth, kProblemHeight);
}

QRect shrunkGeometry(const QRect &current)
{
    return QRect(0, current.top() + kProblemHeight, kStripWidth, kStripHeight);
}

QString stripCaption(const QString &address, const QString &noPathText)
{
    QString text = address;
    if (text.startsWith(QLatin1String("http://")))
        text = text.mid(7, 100);
    if (text.startsWith(QLatin1String("www.")))
        text = text.mid(4, 100);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return noPathText;
    return text.left(slash);
}

} // namespace ptr
