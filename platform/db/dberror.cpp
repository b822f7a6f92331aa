/*
 * Turns Firebird status vectors into DbError exceptions that carry every message line the engine
 * reports, the SQL code, and the first GDS code.
 */
#include "dberror.h"

#include <QStringList>
#include <ibase.h>

// The header takes intptr_t so that ibase.h stays out of it; reinterpreting that type as
// ISC_STATUS is sound only while both have the same size.
static_assert(sizeof(ISC_STATUS) == sizeof(intptr_t), "status vector element size");

DbError::DbError(const QString &message, long sqlCode, long gdsCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_gdsCode(gdsCode)
{
}

DbError DbError::fromStatus(const intptr_t *status)
{
    const ISC_STATUS *st = reinterpret_cast<const ISC_STATUS *>(status);
    QStringList lines;
    char buf[1024];
    const ISC_STATUS *p = st;
    // fb_interpret moves p past one message cluster per call and returns 0 once none are left;
    // each cluster becomes one line.
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        lines << QString::fromUtf8(buf);
    QString msg = lines.join(QLatin1Char('\n'));
    if (msg.isEmpty())
        msg = QStringLiteral("Unknown database error");
    return DbError(msg, isc_sqlcode(st), st[0] == 1 ? long(st[1]) : 0);
}

void DbError::check(const intptr_t *status)
{
    // An error is present only when element 0 is 1 and element 1 holds a nonzero code; anything
    // else counts as success.
    if (status[0] == 1 && status[1] != 0)
        throw fromStatus(status);
}
