/*
 * Wraps one Firebird DSQL statement: SQL text with ":name" or "?" placeholders, positional
 * parameters, and the current row as QVariants. prepare allocates and prepares the handle, sizes
 * the input and output descriptor areas, reads the statement type, and binds one buffer per output
 * column. execute converts each parameter into a buffer the engine reads, then either runs a
 * singleton whose row comes back at once or opens a cursor that fetch walks; readRow decodes each
 * row. A handle is valid only in the connection generation it was prepared in; once that changes
 * or the connection closes, the statement counts as unprepared and prepares again on the next
 * execute.
 */
#include "statement.h"

#include "dberror.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <ibase.h>

namespace {
using Status = ISC_STATUS_ARRAY;
// The ISC calls fill ISC_STATUS arrays while DbError reads intptr_t; dberror.cpp asserts that both
// types have the same size.
intptr_t *sv(Status &s) { return reinterpret_cast<intptr_t *>(s); }

constexpr int kOctets = 1; // character set id of binary text

// Owns one XSQLDA with room for n variables; calloc zeroes every field. resize throws away the old
// area and its descriptions, so a describe call must follow it.
struct SqlDa
{
    XSQLDA *da = nullptr;
    explicit SqlDa(int n = 1) { resize(n); }
    ~SqlDa() { std::free(da); }
    void resize(int n)
    {
        std::free(da);
        da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        da->version = SQLDA_VERSION1;
        da->sqln = short(n);
    }
};

/// The engine only knows "?"; the ":name" placeholders of our texts are positional.
QString positionalPlaceholders(const QString &sql)
{
    // Example: "WHERE ID = :id AND S = ':x'" becomes "WHERE ID = ? AND S = ':x'", because quoted
    // text and "--" comments are copied unchanged. Values bind by order of appearance, so a name
    // used twice needs two values.
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            const int end = sql.indexOf(QLatin1Char('\n'), i);
            const int stop = end < 0 ? sql.size() : end;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        // A colon starts a placeholder only when a letter or underscore follows it; the loop then
        // swallows the rest of the name's letters, digits and underscores.
        if (c == QLatin1Char(':') && i + 1 < sql.size()
            && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            out += QLatin1Char('?');
            ++i;
            while (i + 1 < sql.size() && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == QLatin1Char('_')))
                ++i;
            continue;
        }
        out += c;
    }
    return out;
}

QDateTime decodeTimestamp(const ISC_TIMESTAMP *ts)
{
    // isc_decode_timestamp gives whole seconds only; timestamp_time counts ten-thousandths of a
    // second, so a fraction of 1234 becomes 123 ms and the last digit is dropped.
    struct tm t {};
    isc_decode_timestamp(const_cast<ISC_TIMESTAMP *>(ts), &t);
    const int msec = int((ts->timestamp_time % 10000) / 10);
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                     QTime(t.tm_hour, t.tm_min, t.tm_sec, msec));
}

ISC_TIMESTAMP encodeTimestamp(const QDateTime &dt)
{
    // isc_encode_timestamp stores whole seconds, so the milliseconds are added back in
    // ten-thousandths: 123 ms adds 1230.
    struct tm t {};
    t.tm_year = dt.date().year() - 1900;
    t.tm_mon = dt.date().month() - 1;
    t.tm_mday = dt.date().day();
    t.tm_hour = dt.time().hour();
    t.tm_min = dt.time().minute();
    t.tm_sec = dt.time().second();
    ISC_TIMESTAMP ts;
    isc_encode_timestamp(&t, &ts);
    ts.timestamp_time += dt.time().msec() * 10;
    return ts;
}

// Descriptor names come with a length instead of a terminator; trimmed drops their padding.
QString cstr(const char *s, short len) { return QString::fromUtf8(s, len).trimmed(); }
} // namespace

struct DbStatement::Impl
{
    // The handle is paired with the connection generation it was allocated in. The XSQLVARs point
    // into the buffer and null vectors below, so those vectors must stay unchanged between binding
    // and the engine call.
    isc_stmt_handle handle = 0;
    quint64 generation = 0;
    SqlDa out;
    SqlDa in;
    int type = 0;
    QVector<QByteArray> outBuffers;
    QVector<short> outNulls;
    QVector<QByteArray> inBuffers;
    QVector<short> inNulls;
};

DbStatement::DbStatement(DbConnection *db, DbTransaction *tr) : m_db(db), m_tr(tr), d(new Impl) {}

DbStatement::~DbStatement()
{
    // A drop is attempted only while the handle belongs to the current generation and the
    // connection is open.
    if (d->handle && m_db->isOpen() && d->generation == m_db->generation()) {
        Status st;
        isc_dsql_free_statement(st, &d->handle, DSQL_drop);
    }
}

DbTransaction *DbStatement::transaction() const { return m_tr ? m_tr : m_db->defaultTransaction(); }

void DbStatement::setSql(const QString &sql)
{
    // The same text on a live handle keeps the prepared statement, so repeated selectOne or exec
    // calls with the same SQL skip a new prepare.
    if (sql == m_sql && isPrepared())
        return;
    close();
    if (d->handle && m_db->isOpen() && d->generation == m_db->generation()) {
        Status st;
        isc_dsql_free_statement(st, &d->handle, DSQL_drop);
    }
    // Zeroed in every case, so isPrepared() turns false and the next execute prepares the new
    // text.
    d->handle = 0;
    m_sql = sql;
    m_columns.clear();
    m_row.clear();
}

void DbStatement::setParam(int index, const QVariant &value)
{
    // Gaps are filled with nulls: setParam(2, x) on an empty list gives [null, null, x].
    while (m_params.size() <= index)
        m_params.append(QVariant());
    m_params[index] = value;
}

void DbStatement::setParams(const QVariantList &values) { m_params = values; }

bool DbStatement::isPrepared() const { return d->handle != 0 && d->generation == m_db->generation() && m_db->isOpen(); }

bool DbStatement::isSelect() const
{
    return d->type == isc_info_sql_stmt_select || d->type == isc_info_sql_stmt_select_for_upd;
}

void DbStatement::close()
{
    if (m_cursorOpen && isPrepared()) {
        Status st;
        // DSQL_close only closes the cursor and keeps the prepared statement for reuse.
        isc_dsql_free_statement(st, &d->handle, DSQL_close);
    }
    m_cursorOpen = false;
}

void DbStatement::prepare()
{
    if (isPrepared())
        return;
    DbTransaction *tr = transaction();
    if (!tr)
        throw DbError(QStringLiteral("No transaction for the statement"));
    tr->ensureActive();
    Status st;
    // Cleared without a free, because a handle from an earlier generation cannot be released here
    // and is just forgotten.
    d->handle = 0;
    m_cursorOpen = false;
    isc_dsql_allocate_statement(st, m_db->handle(), &d->handle);
    DbError::check(sv(st));
    d->generation = m_db->generation();
    const QByteArray text = positionalPlaceholders(m_sql).toUtf8();
    // The output area starts with room for 20 columns. When prepare reports a larger sqld, for
    // example 35, the area is resized to 35 and described again.
    d->out.resize(20);
    isc_dsql_prepare(st, tr->handle(), &d->handle, 0, text.constData(), SQL_DIALECT_V6, d->out.da);
    if (st[0] == 1 && st[1]) {
        DbError e = DbError::fromStatus(sv(st));
        Status st2;
        // The freshly allocated handle is dropped and zeroed before throwing, so the next prepare
        // starts again from allocation.
        isc_dsql_free_statement(st2, &d->handle, DSQL_drop);
        d->handle = 0;
        throw e;
    }
    if (d->out.da->sqld > d->out.da->sqln) {
        const int n = d->out.da->sqld;
        d->out.resize(n);
        isc_dsql_describe(st, &d->handle, SQL_DIALECT_V6, d->out.da);
        DbError::check(sv(st));
    }
    d->in.resize(20);
    isc_dsql_describe_bind(st, &d->handle, SQL_DIALECT_V6, d->in.da);
    DbError::check(sv(st));
    if (d->in.da->sqld > d->in.da->sqln) {
        const int n = d->in.da->sqld;
        d->in.resize(n);
        isc_dsql_describe_bind(st, &d->handle, SQL_DIALECT_V6, d->in.da);
        DbError::check(sv(st));
    }
    // statement type
    const char item = isc_info_sql_stmt_type;
    char buf[16];
    isc_dsql_sql_info(st, &d->handle, 1, &item, sizeof buf, buf);
    DbError::check(sv(st));
    d->type = 0;
    // The reply is the item byte, a 2-byte little-endian length, then the value; the type stays 0
    // when another item comes back.
    if (buf[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(buf + 1, 2));
        d->type = int(isc_vax_integer(buf + 3, len));
    }
    // output buffers and column descriptions
    XSQLDA *out = d->out.da;
    m_columns.resize(out->sqld);
    d->outBuffers.resize(out->sqld);
    d->outNulls.resize(out->sqld);
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR &v = out->sqlvar[i];
        DbColumn c;
        c.name = cstr(v.aliasname, v.aliasname_length);
        c.relation = cstr(v.relname, v.relname_length);
        c.field = cstr(v.sqlname, v.sqlname_length);
        // The low bit of sqltype is the nullable flag: sqlType keeps the type without that bit and
        // nullable keeps the bit.
        c.sqlType = v.sqltype & ~1;
        c.subType = v.sqlsubtype;
        c.length = v.sqllen;
        c.scale = v.sqlscale;
        c.nullable = v.sqltype & 1;
        m_columns[i] = c;
        int size = v.sqllen;
        // A VARYING value is preceded by a 2-byte length, so its buffer gets two more bytes than
        // sqllen before the eight extra bytes every column gets.
        if (c.sqlType == SQL_VARYING)
            size += 2;
        d->outBuffers[i] = QByteArray(size + 8, '\0');
        v.sqldata = d->outBuffers[i].data();
        // Marking every column nullable makes the engine always write the indicator into outNulls,
        // which readRow checks before the data.
        v.sqltype = short(v.sqltype | 1);
        v.sqlind = &d->outNulls[i];
    }
}

namespace {
QByteArray textOf(const QVariant &v)
{
    // Text form used for text and blob parameters: bytes pass unchanged, doubles use 17
    // significant digits, booleans become "1" or "0", date-times become text with milliseconds,
    // and everything else is sent as UTF-8 text.
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QByteArray::number(v.toDouble(), 'g', 17);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? "1" : "0";
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    return v.toString().toUtf8();
}

bool isNumber(const QVariant &v)
{
    // Bool and the char types count as numbers, so true binds to an integer column as 1.
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::Char: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
} // namespace

void DbStatement::execute()
{
    DbTransaction *tr = transaction();
    if (!tr)
        throw DbError(QStringLiteral("No transaction for the statement"));
    tr->ensureActive();
    // prepare is skipped while the handle is still live; close() ends any cursor left open by a
    // previous run.
    prepare();
    close();
    XSQLDA *in = d->in.da;
    // Extra values beyond the number of markers are ignored; too few values throws before anything
    // is bound.
    if (m_params.size() < in->sqld)
        throw DbError(QStringLiteral("The statement needs %1 parameters, %2 given").arg(in->sqld).arg(m_params.size()));
    d->inBuffers.resize(in->sqld);
    d->inNulls.resize(in->sqld);
    Status st;
    for (int i = 0; i < in->sqld; ++i) {
        XSQLVAR &v = in->sqlvar[i];
        const QVariant &p = m_params.at(i);
        QByteArray &buf = d->inBuffers[i];
        const int described = v.sqltype & ~1;
        d->inNulls[i] = 0;
        v.sqlind = &d->inNulls[i];
        // A null or invalid QVariant is sent as NULL through the indicator, but sqldata still
        // points at a zeroed buffer.
        if (p.isNull() || !p.isValid()) {
            d->inNulls[i] = -1;
            buf = QByteArray(qMax<int>(v.sqllen, 8) + 2, '\0');
            v.sqldata = buf.data();
            v.sqltype = short(described | 1);
            continue;
        }
        // Blob content is first written into a new blob in segments of at most 32768 bytes; the
        // statement then receives only the blob id.
        if (described == SQL_BLOB) {
            const QByteArray bytes = textOf(p);
            isc_blob_handle blob = 0;
            ISC_QUAD id;
            isc_create_blob2(st, m_db->handle(), tr->handle(), &blob, &id, 0, nullptr);
            DbError::check(sv(st));
            for (qsizetype off = 0; off < bytes.size(); off += 32768) {
                const auto n = std::min<qsizetype>(32768, bytes.size() - off);
                isc_put_segment(st, &blob, (unsigned short)n, bytes.constData() + off);
                if (st[0] == 1 && st[1]) {
                    DbError e = DbError::fromStatus(sv(st));
                    Status st2;
                    // The partly written blob is cancelled before the error is thrown.
                    isc_cancel_blob(st2, &blob);
                    throw e;
                }
            }
            isc_close_blob(st, &blob);
            DbError::check(sv(st));
            buf = QByteArray(reinterpret_cast<const char *>(&id), sizeof id);
            v.sqltype = SQL_BLOB | 1;
            v.sqllen = sizeof(ISC_QUAD);
        } else if ((described == SQL_SHORT || described == SQL_LONG || described == SQL_INT64) && isNumber(p)) {
            ISC_INT64 n;
            if (v.sqlscale == 0)
                n = p.toLongLong();
            else
                n = ISC_INT64(std::llround(p.toDouble() * std::pow(10.0, -v.sqlscale)));
            buf = QByteArray(reinterpret_cast<const char *>(&n), sizeof n);
            v.sqltype = SQL_INT64 | 1;
            v.sqllen = sizeof n;
        } else if ((described == SQL_DOUBLE || described == SQL_FLOAT || described == SQL_D_FLOAT) && isNumber(p)) {
            const double x = p.toDouble();
            buf = QByteArray(reinterpret_cast<const char *>(&x), sizeof x);
            v.sqltype = SQL_DOUBLE | 1;
            v.sqllen = sizeof x;
            // The scale is cleared because the buffer holds a plain double.
            v.sqlscale = 0;
        } else if (described == SQL_TIMESTAMP && p.typeId() == QMetaType::QDateTime) {
            const ISC_TIMESTAMP ts = encodeTimestamp(p.toDateTime());
            buf = QByteArray(reinterpret_cast<const char *>(&ts), sizeof ts);
            v.sqltype = SQL_TIMESTAMP | 1;
            v.sqllen = sizeof ts;
        } else if (described == SQL_BOOLEAN && isNumber(p)) {
            const char b = p.toBool() ? 1 : 0;
            buf = QByteArray(1, b);
            v.sqltype = SQL_BOOLEAN | 1;
            v.sqllen = 1;
        } else {
            buf = textOf(p);
            if (buf.size() > 32765)
                throw DbError(QStringLiteral("Parameter %1 is too long").arg(i + 1));
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = short(buf.size());
            // binary text keeps its bytes, everything else is UTF-8
            v.sqlsubtype = p.typeId() == QMetaType::QByteArray ? kOctets : 4 /* UTF8 */;
        }
        // An empty value still needs a valid data pointer, so one zero byte backs it with length
        // 0.
        if (buf.isEmpty())
            buf = QByteArray(1, '\0'), v.sqllen = described == SQL_BLOB ? v.sqllen : 0;
        v.sqldata = buf.data();
    }
    const bool select = isSelect();
    // A non-select with output columns, such as EXECUTE PROCEDURE, returns its single row through
    // isc_dsql_execute2, and that row is read into m_row at once without a cursor.
    const bool singleton = !select && d->out.da->sqld > 0;
    if (singleton) {
        isc_dsql_execute2(st, tr->handle(), &d->handle, SQL_DIALECT_V6, in->sqld ? in : nullptr, d->out.da);
        DbError::check(sv(st));
        readRow();
    } else {
        isc_dsql_execute(st, tr->handle(), &d->handle, SQL_DIALECT_V6, in->sqld ? in : nullptr);
        DbError::check(sv(st));
        m_row.clear();
        // Only a SELECT leaves a cursor for fetch; other statements end here with an empty row.
        m_cursorOpen = select;
    }
}

bool DbStatement::fetch()
{
    // Without an open cursor this returns false and never calls the engine.
    if (!m_cursorOpen)
        return false;
    Status st;
    const ISC_STATUS rc = isc_dsql_fetch(st, &d->handle, SQL_DIALECT_V6, d->out.da);
    // 100 is the engine's end-of-cursor result: the cursor is closed and the row cleared, so later
    // calls return false.
    if (rc == 100) {
        close();
        m_row.clear();
        return false;
    }
    DbError::check(sv(st));
    readRow();
    return true;
}

void DbStatement::readRow()
{
    XSQLDA *out = d->out.da;
    m_row.resize(out->sqld);
    Status st;
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR &v = out->sqlvar[i];
        const DbColumn &c = m_columns[i];
        // A negative indicator means NULL.
        if (d->outNulls[i] < 0) {
            m_row[i] = QVariant();
            continue;
        }
        const char *data = v.sqldata;
        switch (c.sqlType) {
        case SQL_TEXT: {
            // The low byte of the subtype is the character set: octet text stays raw bytes
            // including its padding, while other CHAR text loses its trailing spaces.
            if ((c.subType & 0xff) == kOctets) {
                m_row[i] = QByteArray(data, v.sqllen);
            } else {
                int n = v.sqllen;
                while (n > 0 && data[n - 1] == ' ')
                    --n;
                m_row[i] = QString::fromUtf8(data, n);
            }
            break;
        }
        case SQL_VARYING: {
            short len;
            // The first two bytes hold the actual length of the value.
            std::memcpy(&len, data, 2);
            if ((c.subType & 0xff) == kOctets)
                m_row[i] = QByteArray(data + 2, len);
            else
                m_row[i] = QString::fromUtf8(data + 2, len);
            break;
        }
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
            ISC_INT64 n = 0;
            if (c.sqlType == SQL_SHORT) { short s; std::memcpy(&s, data, 2); n = s; }
            else if (c.sqlType == SQL_LONG) { ISC_LONG l; std::memcpy(&l, data, 4); n = l; }
            else std::memcpy(&n, data, 8);
            // A scaled integer becomes a double: 1235 at scale -2 gives 12.35. An unscaled BIGINT
            // stays qint64, and SMALLINT and INTEGER become int.
            if (c.scale != 0)
                m_row[i] = double(n) * std::pow(10.0, c.scale);
            else if (c.sqlType == SQL_INT64)
                m_row[i] = qint64(n);
            else
                m_row[i] = int(n);
            break;
        }
        case SQL_FLOAT: { float f; std::memcpy(&f, data, 4); m_row[i] = double(f); break; }
        case SQL_DOUBLE: case SQL_D_FLOAT: { double x; std::memcpy(&x, data, 8); m_row[i] = x; break; }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts; std::memcpy(&ts, data, sizeof ts);
            m_row[i] = decodeTimestamp(&ts);
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE dt; std::memcpy(&dt, data, sizeof dt);
            struct tm t {};
            isc_decode_sql_date(&dt, &t);
            m_row[i] = QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME tt; std::memcpy(&tt, data, sizeof tt);
            struct tm t {};
            isc_decode_sql_time(&tt, &t);
            // The fraction of a second is cut down to milliseconds, as in decodeTimestamp.
            m_row[i] = QTime(t.tm_hour, t.tm_min, t.tm_sec, int((tt % 10000) / 10));
            break;
        }
        case SQL_BOOLEAN: m_row[i] = bool(*data); break;
        // The column holds only a blob id; the content is read segment by segment in this
        // statement's transaction, and isc_segment marks a partial segment with more to come.
        case SQL_BLOB: {
            ISC_QUAD id; std::memcpy(&id, data, sizeof id);
            isc_blob_handle blob = 0;
            isc_open_blob2(st, m_db->handle(), transaction()->handle(), &blob, &id, 0, nullptr);
            DbError::check(sv(st));
            QByteArray bytes;
            char seg[32767]; // the transliterating filters take the length as a signed 16-bit number
            for (;;) {
                unsigned short got = 0;
                const ISC_STATUS rc = isc_get_segment(st, &blob, &got, sizeof seg, seg);
                if (rc == 0 || rc == isc_segment) {
                    bytes.append(seg, got);
                    continue;
                }
                if (rc == isc_segstr_eof)
                    break;
                DbError e = DbError::fromStatus(sv(st));
                Status st2;
                isc_close_blob(st2, &blob);
                throw e;
            }
            isc_close_blob(st, &blob);
            // Subtype 1 text blobs are decoded as UTF-8 unless m_textBlobsAsBytes is set; every
            // other blob comes back as bytes.
            if (c.subType == 1 && !m_textBlobsAsBytes)
                m_row[i] = QString::fromUtf8(bytes);
            else
                m_row[i] = bytes;
            break;
        }
        default:
            // Types not handled above come back as null.
            m_row[i] = QVariant();
        }
    }
}

int DbStatement::rowsAffected() const
{
    // Sums the engine's insert, update and delete counts, so an UPDATE that changed 3 rows returns
    // 3; returns -1 when the statement is unprepared or the info call fails.
    if (!isPrepared())
        return -1;
    const char item = isc_info_sql_records;
    char buf[64];
    Status st;
    isc_dsql_sql_info(st, &d->handle, 1, &item, sizeof buf, buf);
    if (st[0] == 1 && st[1])
        return -1;
    if (buf[0] != isc_info_sql_records)
        return -1;
    int total = 0;
    // Skips the item byte and its 2-byte length; each entry that follows is a code, a 2-byte
    // length and a value, until isc_info_end.
    const char *p = buf + 3;
    while (*p != isc_info_end) {
        const char code = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const int count = int(isc_vax_integer(p, len));
        p += len;
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count
            || code == isc_info_req_delete_count)
            total += count;
    }
    return total;
}

QVector<QVariant> DbStatement::selectOne(const QString &sql, const QVariantList &params)
{
    close();
    setSql(sql);
    setParams(params);
    execute();
    QVector<QVariant> r;
    // A select yields only its first row and its cursor is closed; a singleton yields its returned
    // row; any other statement yields an empty vector, because execute cleared m_row.
    if (isSelect()) {
        if (fetch())
            r = m_row;
        close();
    } else {
        r = m_row;
    }
    return r;
}

void DbStatement::exec(const QString &sql, const QVariantList &params)
{
    // Any cursor is closed afterwards, so rows from a select run through exec are discarded.
    close();
    setSql(sql);
    setParams(params);
    execute();
    close();
}
