#pragma once

#include "statement.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QSet>
#include <functional>
#include <memory>

class DbDataset;

/// A column of the current row of a dataset, read and written by name.
class DbField
{
public:
    DbField(DbDataset *ds, int index) : m_ds(ds), m_index(index) {}
    bool isValid() const { return m_index >= 0; }
    QString name() const;
    QVariant value() const;
    void setValue(const QVariant &v);
    bool isNull() const { return value().isNull(); }
    QString asString() const;
    int asInteger() const;
    double asDouble() const;
    void clear() { setValue(QVariant()); }

private:
    DbDataset *m_ds;
    int m_index;
};

/**
 * @short Rows of a SELECT, loaded when the dataset opens, with a current row.
 *
 * Because the rows are held in memory, a walk over them never breaks when somebody commits
 * meanwhile. A commit closes a dataset in browse state; in insert or edit state the buffer
 * survives and is posted into the next transaction. A failed post leaves the dataset in its
 * state with the database's error raised.
 */
class DbDataset : public QObject
{
    Q_OBJECT
public:
    enum State { Inactive, Browse, Insert, Edit };

    DbDataset(DbConnection *db, DbTransaction *tr = nullptr, QObject *parent = nullptr);
    ~DbDataset() override;

    DbConnection *database() const { return m_db; }
    DbTransaction *transaction() const { return m_tr ? m_tr : m_db->defaultTransaction(); }

    void open();
    void close();
    bool isActive() const { return m_state != Inactive; }
    void setActive(bool on) { on ? open() : close(); }
    State state() const { return m_state; }
    /// Reloads the rows and keeps the current row where it can (by key, else by position).
    void refresh();

    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int recordCount() const { return m_rows.size(); }
    /// 0-based index of the current row, -1 when there is none.
    int recNo() const { return m_current; }
    void setRecNo(int row);
    bool locate(const QString &fieldName, const QVariant &value,
                Qt::CaseSensitivity cs = Qt::CaseSensitive);

    QStringList fieldNames() const;
    int fieldIndex(const QString &name) const;
    DbField field(const QString &name);
    DbField fieldByName(const QString &name);
    QVariant value(const QString &name) const;
    void setValue(const QString &name, const QVariant &v);
    QVariant valueAt(int row, int column) const;
    int columnCount() const { return m_columns.size(); }
    const QVector<DbColumn> &columns() const { return m_columns; }

    virtual bool canModify() const { return false; }
    /// A column the dataset needs for itself (a row key) and no grid shows.
    virtual bool isHiddenColumn(int) const { return false; }
    void insert();
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    /// Deletes the current row.
    void remove();

    /// The fields the program relies on: opening fails when the database lacks one of them.
    void setRequiredFields(const QStringList &names) { m_requiredFields = names; }

    /// Runs after insert() has prepared a new row (the place for defaults and master links).
    std::function<void(DbDataset &)> onNewRecord;

signals:
    void opened();
    void closed();
    /// The set of rows changed (open, close, insert, delete, refresh).
    void rowsReset();
    /// One row's values changed.
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged(DbDataset::State state);

protected:
    virtual QString selectSql() const = 0;
    virtual QVariantList selectParams() const { return {}; }
    /// Writes the buffer of a new row; returns the row as the database holds it now.
    virtual QVector<QVariant> doInsert(const QVector<QVariant> &buffer);
    virtual QVector<QVariant> doUpdate(const QVector<QVariant> &old, const QVector<QVariant> &buffer);
    virtual void doDelete(const QVector<QVariant> &row);
    virtual void afterLoad() {}
    virtual int keyColumn() const { return -1; }
    void setState(State s);
    void loadRows();

    DbConnection *m_db;
    DbTransaction *m_tr;
    QVector<DbColumn> m_columns;
    QVector<QVector<QVariant>> m_rows;
    QVector<QVariant> m_buffer;
    int m_current = -1;
    int m_insertAt = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = Inactive;
    std::unique_ptr<DbStatement> m_select;
    QStringList m_requiredFields;

private:
    friend class DbField;
    friend class DbConnection;
    void moveTo(int row);
};

/// A dataset over any SELECT with positional parameters; read-only.
class DbQuery : public DbDataset
{
    Q_OBJECT
public:
    explicit DbQuery(DbConnection *db, DbTransaction *tr = nullptr, QObject *parent = nullptr);
    void setSql(const QString &sql);
    void setSql(const QStringList &lines) { setSql(lines.join(QLatin1Char('\n'))); }
    QString sql() const { return m_sql; }
    void setParam(int index, const QVariant &value);
    void setParams(const QVariantList &values) { m_params = values; }
    QVariantList params() const { return m_params; }

protected:
    QString selectSql() const override { return m_sql; }
    QVariantList selectParams() const override { return m_params; }

private:
    QString m_sql;
    QVariantList m_params;
};

/**
 * @short A dataset over one table, editable. Rows are found again by their ID column, or by
 * RDB$DB_KEY for a table without one. The database fills IDs, defaults and computed columns:
 * after a post the row is read back.
 */
class DbTable : public DbDataset
{
    Q_OBJECT
public:
    DbTable(DbConnection *db, const QString &tableName, DbTransaction *tr = nullptr, QObject *parent = nullptr);
    QString tableName() const { return m_table; }
    void setOrderBy(const QString &columns) { m_orderBy = columns; }
    /// Shows only the rows whose detailField equals the master's current masterField; follows
    /// the master as it moves, and fills detailField of a new row.
    void setMaster(DbDataset *master, const QString &masterField, const QString &detailField);
    bool canModify() const override { return true; }
    /// True for a column the database computes or that is hidden (the row key).
    bool isReadOnlyColumn(int column) const;
    bool isHiddenColumn(int column) const override;

protected:
    QString selectSql() const override;
    QVariantList selectParams() const override;
    QVector<QVariant> doInsert(const QVector<QVariant> &buffer) override;
    QVector<QVariant> doUpdate(const QVector<QVariant> &old, const QVector<QVariant> &buffer) override;
    void doDelete(const QVector<QVariant> &row) override;
    void afterLoad() override;
    int keyColumn() const override { return m_keyColumn; }

private:
    void loadMeta();
    QVector<QVariant> readBack(const QVariant &key);
    void masterMoved();
    QString m_table;
    QString m_orderBy;
    DbDataset *m_master = nullptr;
    QString m_masterField, m_detailField;
    bool m_metaLoaded = false;
    bool m_useDbKey = false;
    QSet<QString> m_computed;
    int m_keyColumn = -1;
};

/// Names the dataset a grid or an edit shows, as the forms' data sources do.
struct DbDataSource
{
    DbDataset *dataset = nullptr;
};
