/*
 * Implements in-memory datasets over Firebird statements. A dataset fetches all rows of its select
 * into m_rows, keeps a current row index with bof and eof flags, and edits through a separate
 * buffer that post() writes through the virtual doInsert, doUpdate and doDelete hooks. open()
 * moves from Inactive to Browse, insert() and edit() leave Browse, and post() or cancel() return
 * to it; moving to another row posts pending changes first. DbQuery holds its own SQL and
 * positional parameters, while DbTable builds its SQL from the catalog, addresses rows by ID or
 * RDB$DB_KEY, follows a master dataset and reads each written row back. Signals tell models and
 * widgets what to redraw.
 */
#include "dataset.h"

#include "dberror.h"

namespace {
// Alias under which a table without an ID column selects RDB$DB_KEY; that column then serves as
// key and is hidden from fieldNames.
const QString kDbKey = QStringLiteral("DB_KEY$");

QString quotedName(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// NULL equals only NULL; values of different types compare as text, so integer 5 and string "5"
// count as equal.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a.isNull())
        return true;
    if (a.typeId() == b.typeId())
        return a == b;
    return a.toString() == b.toString();
}
} // namespace

// ---------------------------------------------------------------------------------------------

QString DbField::name() const { return m_ds->m_columns.value(m_index).name; }

QVariant DbField::value() const
{
    if (m_index < 0)
        throw DbError(QStringLiteral("Field not found"));
    // In insert or edit state the field reads the buffer, so values set but not posted are seen;
    // in browse it reads the current row, or returns a null QVariant with none.
    if (m_ds->m_state == DbDataset::Insert || m_ds->m_state == DbDataset::Edit)
        return m_ds->m_buffer.value(m_index);
    if (m_ds->m_current < 0)
        return QVariant();
    return m_ds->m_rows[m_ds->m_current].value(m_index);
}

void DbField::setValue(const QVariant &v)
{
    if (m_index < 0)
        throw DbError(QStringLiteral("Field not found"));
    // Writes reach only the buffer; the stored row changes at post().
    if (m_ds->m_state != DbDataset::Insert && m_ds->m_state != DbDataset::Edit)
        throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
    m_ds->m_buffer[m_index] = v;
}

QString DbField::asString() const
{
    const QVariant v = value();
    // Doubles use 'g' with 15 significant digits, e.g. 1234567.5 gives "1234567.5" and 1e20 gives
    // "1e+20".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

int DbField::asInteger() const { return value().toInt(); }
double DbField::asDouble() const { return value().toDouble(); }

// ---------------------------------------------------------------------------------------------

DbDataset::DbDataset(DbConnection *db, DbTransaction *tr, QObject *parent)
    : QObject(parent), m_db(db), m_tr(tr)
{
    // Registers so the connection can close this dataset and clear its pointer on teardown.
    m_db->m_datasets.append(this);
}

DbDataset::~DbDataset()
{
    if (!m_db) {
        // the connection went first and took its handles with it
        (void)m_select.release();
        return;
    }
    m_select.reset();
    m_db->m_datasets.removeAll(this);
}

void DbDataset::loadRows()
{
    DbTransaction *tr = transaction();
    // The transaction starts, and the database attaches, on first use.
    tr->ensureActive();
    if (!m_select)
        m_select = std::make_unique<DbStatement>(m_db, m_tr);
    // SQL and parameters are taken anew on each load, so a changed master row or query text
    // applies on the next load.
    m_select->setSql(selectSql());
    m_select->setParams(selectParams());
    m_select->execute();
    m_columns = m_select->columns();
    // Every required field must be in the result; otherwise the columns are cleared and loading
    // fails before the old rows are replaced.
    for (const QString &f : std::as_const(m_requiredFields)) {
        if (fieldIndex(f) < 0) {
            m_select->close();
            m_columns.clear();
            throw DbError(QStringLiteral("Field '%1' not found").arg(f));
        }
    }
    m_rows.clear();
    // All rows are fetched into memory before the statement closes.
    while (m_select->fetch())
        m_rows.append(m_select->row());
    m_select->close();
    // afterLoad lets a subclass derive column roles, such as DbTable's key column.
    afterLoad();
}

void DbDataset::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void DbDataset::open()
{
    if (m_state != Inactive)
        return;
    loadRows();
    // The first row becomes current, or -1 when the select returns none; bof is true, eof only
    // when empty.
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setState(Browse);
    emit opened();
    emit rowsReset();
    emit currentChanged(m_current);
}

void DbDataset::close()
{
    if (m_state == Inactive)
        return;
    // Closing discards the rows and any unposted buffer without writing it.
    m_rows.clear();
    m_buffer.clear();
    m_current = -1;
    m_eof = m_bof = true;
    setState(Inactive);
    emit closed();
    emit rowsReset();
    emit currentChanged(-1);
}

void DbDataset::refresh()
{
    if (m_state == Inactive)
        return;
    // Pending changes are posted first; a failed post throws before anything is reloaded.
    if (m_state != Browse)
        post();
    const int key = keyColumn();
    // The current row is found again by key value, else by position: with row 7 current, 6 rows
    // back and no key match, qBound(0, 7, 5) makes row 5 current.
    const QVariant keyValue = (key >= 0 && m_current >= 0) ? m_rows[m_current].value(key) : QVariant();
    const int oldPos = m_current;
    loadRows();
    m_current = -1;
    if (!keyValue.isNull()) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (sameValue(m_rows[i].value(key), keyValue)) {
                m_current = i;
                break;
            }
    }
    if (m_current < 0 && !m_rows.isEmpty())
        m_current = qBound(0, oldPos, int(m_rows.size()) - 1);
    m_eof = m_rows.isEmpty();
    // bof holds whenever the current row is the first or there is none.
    m_bof = m_current <= 0;
    emit rowsReset();
    emit currentChanged(m_current);
}

void DbDataset::moveTo(int row)
{
    // Leaving a row in insert or edit state posts it; a failed post throws before the current row
    // changes.
    if (m_state == Insert || m_state == Edit)
        post();
    // currentChanged fires only on a real move.
    if (row != m_current) {
        m_current = row;
        emit currentChanged(m_current);
    }
}

void DbDataset::first()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    // On an empty dataset first() leaves no current row and sets both bof and eof.
    moveTo(m_rows.isEmpty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void DbDataset::last()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    // On an empty dataset last() gives row -1.
    moveTo(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.isEmpty();
}

void DbDataset::next()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    // Past the last row the current row stays and only eof is set, after pending changes are
    // posted, so a loop that runs until eof ends after the last row.
    if (m_current + 1 < m_rows.size()) {
        moveTo(m_current + 1);
        m_eof = false;
    } else {
        if (m_state != Browse)
            post();
        m_eof = true;
    }
    m_bof = false;
}

void DbDataset::prior()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    // Mirrors next(): before the first row only bof is set.
    if (m_current > 0) {
        moveTo(m_current - 1);
        m_bof = false;
    } else {
        if (m_state != Browse)
            post();
        m_bof = true;
    }
    m_eof = false;
}

void DbDataset::setRecNo(int row)
{
    // Rows out of range are ignored without error, and bof and eof stay as they were.
    if (row < 0 || row >= m_rows.size())
        return;
    moveTo(row);
    m_eof = false;
    m_bof = false;
}

bool DbDataset::locate(const QString &fieldName, const QVariant &value, Qt::CaseSensitivity cs)
{
    const int col = fieldIndex(fieldName);
    if (col < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(fieldName));
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVariant &v = m_rows[i].value(col);
        // Case-insensitive matching applies only to string columns; other columns use sameValue,
        // so locate("ID", "5") finds integer 5. The first hit becomes current through setRecNo,
        // which posts pending edits.
        const bool hit = (cs == Qt::CaseInsensitive && v.typeId() == QMetaType::QString)
                             ? v.toString().compare(value.toString(), Qt::CaseInsensitive) == 0
                             : sameValue(v, value);
        if (hit) {
            setRecNo(i);
            return true;
        }
    }
    return false;
}

QStringList DbDataset::fieldNames() const
{
    QStringList names;
    // Hidden columns are left out of the names but keep their indices, so a position in this list
    // need not equal a column index.
    for (int i = 0; i < m_columns.size(); ++i)
        if (!isHiddenColumn(i))
            names << m_columns[i].name;
    return names;
}

int DbDataset::fieldIndex(const QString &name) const
{
    // Names match case-insensitively; the first match wins.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

DbField DbDataset::field(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return DbField(this, i);
}

DbField DbDataset::fieldByName(const QString &name) { return field(name); }

QVariant DbDataset::value(const QString &name) const
{
    return const_cast<DbDataset *>(this)->field(name).value();
}

void DbDataset::setValue(const QString &name, const QVariant &v) { field(name).setValue(v); }

QVariant DbDataset::valueAt(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    // Only the current row in edit state shows the buffer; an inserted row is not in m_rows until
    // post, so its buffer never shows here.
    if ((m_state == Edit) && row == m_current)
        return m_buffer.value(column);
    return m_rows[row].value(column);
}

void DbDataset::insert()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    if (!canModify())
        throw DbError(QStringLiteral("Dataset is read-only"));
    if (m_state != Browse)
        post();
    // The buffer starts as one null per column; the new row will go to the current position, or to
    // 0 when there is none.
    m_buffer = QVector<QVariant>(m_columns.size());
    m_insertAt = m_current < 0 ? 0 : m_current;
    setState(Insert);
    // The hook can fill defaults, such as DbTable's detail key.
    if (onNewRecord)
        onNewRecord(*this);
}

void DbDataset::edit()
{
    if (m_state == Edit || m_state == Insert)
        return;
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    if (!canModify())
        throw DbError(QStringLiteral("Dataset is read-only"));
    if (m_current < 0)
        throw DbError(QStringLiteral("No current record"));
    // The current row is copied into the buffer, so fields not set keep their old values.
    m_buffer = m_rows[m_current];
    setState(Edit);
}

void DbDataset::post()
{
    if (m_state == Insert) {
        // doInsert returns the row as stored; qBound keeps the position within 0..size, e.g. 5
        // with 3 rows inserts at 3.
        const QVector<QVariant> row = doInsert(m_buffer);
        const int at = qBound(0, m_insertAt, int(m_rows.size()));
        m_rows.insert(at, row);
        m_current = at;
        // The buffer is cleared only after doInsert succeeded; on failure the dataset stays in
        // insert state with its buffer.
        m_buffer.clear();
        m_eof = m_bof = false;
        setState(Browse);
        emit rowsReset();
        emit currentChanged(m_current);
    } else if (m_state == Edit) {
        // Likewise a failed update leaves the edit state and buffer; success replaces only this
        // row and signals just it.
        const QVector<QVariant> row = doUpdate(m_rows[m_current], m_buffer);
        m_rows[m_current] = row;
        m_buffer.clear();
        setState(Browse);
        emit rowChanged(m_current);
    }
}

void DbDataset::cancel()
{
    if (m_state != Insert && m_state != Edit)
        return;
    // Nothing was written to m_rows while editing, so dropping the buffer restores the old view.
    m_buffer.clear();
    setState(Browse);
    if (m_current >= 0)
        emit rowChanged(m_current);
}

void DbDataset::remove()
{
    // Removing during insert only drops the new row.
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state == Inactive)
        throw DbError(QStringLiteral("Dataset is closed"));
    if (!canModify())
        throw DbError(QStringLiteral("Dataset is read-only"));
    if (m_current < 0)
        throw DbError(QStringLiteral("No current record"));
    // A pending edit is discarded, not posted, before the delete.
    if (m_state == Edit)
        cancel();
    doDelete(m_rows[m_current]);
    m_rows.remove(m_current);
    // Deleting the last row makes the one before it current; deleting the only row leaves -1 and
    // eof.
    if (m_current >= m_rows.size())
        m_current = int(m_rows.size()) - 1;
    m_eof = m_rows.isEmpty();
    emit rowsReset();
    emit currentChanged(m_current);
}

// The base dataset is read-only: these hooks throw unless a subclass overrides them.
QVector<QVariant> DbDataset::doInsert(const QVector<QVariant> &) { throw DbError(QStringLiteral("Dataset is read-only")); }
QVector<QVariant> DbDataset::doUpdate(const QVector<QVariant> &, const QVector<QVariant> &) { throw DbError(QStringLiteral("Dataset is read-only")); }
void DbDataset::doDelete(const QVector<QVariant> &) { throw DbError(QStringLiteral("Dataset is read-only")); }

// ---------------------------------------------------------------------------------------------

DbQuery::DbQuery(DbConnection *db, DbTransaction *tr, QObject *parent) : DbDataset(db, tr, parent) {}

void DbQuery::setSql(const QString &sql)
{
    // Changing the SQL closes an open query; it shows the new text only after reopening.
    if (isActive())
        close();
    m_sql = sql;
}

void DbQuery::setParam(int index, const QVariant &value)
{
    // The list grows with nulls up to index, so setParam(2, x) on an empty list gives null, null,
    // x.
    while (m_params.size() <= index)
        m_params.append(QVariant());
    m_params[index] = value;
}

// ---------------------------------------------------------------------------------------------

DbTable::DbTable(DbConnection *db, const QString &tableName, DbTransaction *tr, QObject *parent)
    : DbDataset(db, tr, parent), m_table(tableName.toUpper())
{
}

void DbTable::setMaster(DbDataset *master, const QString &masterField, const QString &detailField)
{
    // Each call connects the master's signals, so the detail reloads on every master move or
    // reset. The new-record hook is chained: an earlier hook still runs after the detail field
    // gets the master's value.
    m_master = master;
    m_masterField = masterField;
    m_detailField = detailField;
    connect(master, &DbDataset::currentChanged, this, &DbTable::masterMoved);
    connect(master, &DbDataset::rowsReset, this, &DbTable::masterMoved);
    auto previous = onNewRecord;
    onNewRecord = [this, previous](DbDataset &ds) {
        // The master value is copied only when the master has a current row.
        if (m_master && m_master->isActive() && m_master->recNo() >= 0)
            ds.setValue(m_detailField, m_master->value(m_masterField));
        if (previous)
            previous(ds);
    };
}

void DbTable::masterMoved()
{
    // A detail in insert or edit state is not reloaded, so its unposted buffer is kept; an
    // inactive one stays closed.
    if (state() != Browse)
        return;
    loadRows();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit rowsReset();
    emit currentChanged(m_current);
}

void DbTable::loadMeta()
{
    // Catalog data is read once per table object.
    if (m_metaLoaded)
        return;
    DbStatement st(m_db, m_tr);
    // Reads column names in position order and whether each is computed; TRIM removes the blank
    // padding of catalog names.
    st.setSql(QStringLiteral(
        "SELECT TRIM(rf.RDB$FIELD_NAME), CASE WHEN f.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END "
        "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION"));
    st.setParams({m_table});
    st.execute();
    bool hasId = false;
    int count = 0;
    while (st.fetch()) {
        ++count;
        const QString name = st.value(0).toString();
        if (name == QLatin1String("ID"))
            hasId = true;
        if (st.value(1).toInt() == 1)
            m_computed.insert(name);
    }
    // No rows means the catalog has no such table under the upper-cased name.
    if (count == 0)
        throw DbError(QStringLiteral("Table unknown: %1").arg(m_table));
    // A table without an ID column is addressed by RDB$DB_KEY instead.
    m_useDbKey = !hasId;
    m_metaLoaded = true;
}

QString DbTable::selectSql() const
{
    // selectSql is const but loads the metadata on its first call.
    const_cast<DbTable *>(this)->loadMeta();
    QString sql = QStringLiteral("SELECT t.*");
    if (m_useDbKey)
        sql += QStringLiteral(", t.RDB$DB_KEY AS ") + quotedName(kDbKey);
    sql += QStringLiteral(" FROM ") + m_table + QStringLiteral(" t");
    // With a master, the detail column is compared to one parameter, e.g. for table T and detail
    // field acc: SELECT t.* FROM T t WHERE t."ACC" = ?.
    if (m_master)
        sql += QStringLiteral(" WHERE t.") + quotedName(m_detailField.toUpper()) + QStringLiteral(" = ?");
    if (!m_orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + m_orderBy;
    return sql;
}

QVariantList DbTable::selectParams() const
{
    if (!m_master)
        return {};
    // Without a usable master row (closed, none current, or inserting) the parameter is NULL, and
    // = NULL matches no row, so the detail comes back empty.
    if (!m_master->isActive() || m_master->recNo() < 0 || m_master->state() == Insert)
        return {QVariant()};
    return {m_master->value(m_masterField)};
}

void DbTable::afterLoad()
{
    // The key column is looked up by name after each load; -1 when absent.
    m_keyColumn = fieldIndex(m_useDbKey ? kDbKey : QStringLiteral("ID"));
}

bool DbTable::isReadOnlyColumn(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return true;
    // The key and computed columns are never written; indices out of range count as read-only.
    return column == m_keyColumn || m_computed.contains(m_columns[column].name);
}

// Only the DB_KEY column is hidden; an ID column stays visible.
bool DbTable::isHiddenColumn(int column) const { return m_useDbKey && column == m_keyColumn; }

QVector<QVariant> DbTable::readBack(const QVariant &key)
{
    DbStatement st(m_db, m_tr);
    QString sql = QStringLiteral("SELECT t.*");
    if (m_useDbKey)
        sql += QStringLiteral(", t.RDB$DB_KEY AS ") + quotedName(kDbKey);
    sql += QStringLiteral(" FROM ") + m_table + QStringLiteral(" t WHERE ")
           + (m_useDbKey ? QStringLiteral("t.RDB$DB_KEY") : QStringLiteral("t.ID")) + QStringLiteral(" = ?");
    // The row is read again so that defaults and values the database set appear in the dataset.
    const QVector<QVariant> row = st.selectOne(sql, {key});
    if (row.isEmpty())
        throw DbError(QStringLiteral("The record was not found again in %1").arg(m_table));
    return row;
}

QVector<QVariant> DbTable::doInsert(const QVector<QVariant> &buffer)
{
    QStringList cols, marks;
    QVariantList values;
    for (int i = 0; i < m_columns.size(); ++i) {
        // Null values are left out so column defaults apply; a column cannot be inserted as an
        // explicit NULL this way.
        if (isReadOnlyColumn(i) || buffer.value(i).isNull())
            continue; // the database fills IDs and defaults
        cols << quotedName(m_columns[i].name);
        marks << QStringLiteral("?");
        values << buffer[i];
    }
    QString sql = QStringLiteral("INSERT INTO ") + m_table;
    // With no value to set, DEFAULT VALUES is used; RETURNING gives the new key, by which the row
    // is read back.
    sql += cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                          : QStringLiteral(" (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    sql += m_useDbKey ? QStringLiteral(" RETURNING RDB$DB_KEY") : QStringLiteral(" RETURNING ID");
    DbStatement st(m_db, m_tr);
    const QVector<QVariant> r = st.selectOne(sql, values);
    return readBack(r.value(0));
}

QVector<QVariant> DbTable::doUpdate(const QVector<QVariant> &old, const QVector<QVariant> &buffer)
{
    QStringList sets;
    QVariantList values;
    for (int i = 0; i < m_columns.size(); ++i) {
        // Only changed, writable columns enter SET: changing one column gives SET "NAME" = ? WHERE
        // ID = ? with two values.
        if (isReadOnlyColumn(i) || sameValue(old.value(i), buffer.value(i)))
            continue;
        sets << quotedName(m_columns[i].name) + QStringLiteral(" = ?");
        values << buffer[i];
    }
    // With no change no statement runs and the old row is kept.
    if (sets.isEmpty())
        return old;
    // The key comes from the old row and is the last parameter.
    const QVariant key = old.value(m_keyColumn);
    values << key;
    DbStatement st(m_db, m_tr);
    st.exec(QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET ") + sets.join(QLatin1Char(','))
                + (m_useDbKey ? QStringLiteral(" WHERE RDB$DB_KEY = ?") : QStringLiteral(" WHERE ID = ?")),
            values);
    return readBack(key);
}

void DbTable::doDelete(const QVector<QVariant> &row)
{
    DbStatement st(m_db, m_tr);
    // Deletes by the same key column as update and read-back use.
    st.exec(QStringLiteral("DELETE FROM ") + m_table
                + (m_useDbKey ? QStringLiteral(" WHERE RDB$DB_KEY = ?") : QStringLiteral(" WHERE ID = ?")),
            {row.value(m_keyColumn)});
}
