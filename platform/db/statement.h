#pragma once

#include "connection.h"

#include <QVariant>
#include <QVector>
#include <memory>

/// What the engine says about one column of a result.
struct DbColumn
{
    QString name;      ///< the alias, as the engine returns it (upper case unless quoted)
    QString relation;  ///< the table it comes from, empty for expressions
    QString field;     ///< the column's own name in that table
    int sqlType = 0;   ///< engine type without the null bit
    int subType = 0;   ///< blob subtype, or character set for text
    int length = 0;    ///< bytes
    int scale = 0;
    bool nullable = true;
};

/**
 * @short One SQL statement with positional parameters ("?" or the ":name" placeholders, which
 * are positional), run in a transaction; a SELECT gives a cursor to fetch from.
 *
 * Text, text blobs and CHAR columns come back as QString (CHAR blank padding trimmed); BIGINT,
 * INTEGER and SMALLINT as qint64/int; DOUBLE as double; TIMESTAMP as QDateTime; binary blobs and
 * OCTETS text as QByteArray. NULL is a null QVariant.
 */
class DbStatement
{
public:
    explicit DbStatement(DbConnection *db, DbTransaction *tr = nullptr);
    ~DbStatement();
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    DbConnection *database() const { return m_db; }
    DbTransaction *transaction() const;
    void setTransaction(DbTransaction *tr) { m_tr = tr; }

    void setSql(const QString &sql);
    QString sql() const { return m_sql; }
    void setParam(int index, const QVariant &value);
    void setParams(const QVariantList &values);
    QVariantList params() const { return m_params; }
    /// Text blobs come back as their UTF-8 bytes (QByteArray), for a caller that decodes them
    /// elsewhere, e.g. on another thread.
    void setTextBlobsAsBytes(bool on) { m_textBlobsAsBytes = on; }

    /// Closes an open cursor; the statement stays prepared.
    void close();
    void prepare();
    bool isPrepared() const;
    bool isSelect() const;
    /// Runs the statement; a SELECT opens its cursor, an EXECUTE PROCEDURE or RETURNING fills
    /// the single output row.
    void execute();
    /// Fetches the next row of the cursor; false at the end.
    bool fetch();
    bool isOpen() const { return m_cursorOpen; }

    int columnCount() const { return m_columns.size(); }
    const QVector<DbColumn> &columns() const { return m_columns; }
    QVariant value(int column) const { return m_row.value(column); }
    QVector<QVariant> row() const { return m_row; }
    int rowsAffected() const;

    /// Convenience: prepare, execute with the values, and return the first row (empty when none).
    QVector<QVariant> selectOne(const QString &sql, const QVariantList &params = {});
    void exec(const QString &sql, const QVariantList &params = {});

private:
    struct Impl;
    void readRow();
    DbConnection *m_db;
    DbTransaction *m_tr;
    QString m_sql;
    QVariantList m_params;
    QVector<DbColumn> m_columns;
    QVector<QVariant> m_row;
    bool m_cursorOpen = false;
    bool m_textBlobsAsBytes = false;
    std::unique_ptr<Impl> d;
};
