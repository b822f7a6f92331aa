/*
 * Wraps the Firebird C client API. A connection attaches with a parameter buffer and keeps lists
 * of its transactions and datasets. Transactions start, commit or roll back their handle and cache
 * prepared savepoint statements by text. A savepoint guard undoes a unit of work unless released.
 * The status vector of each API call goes to DbError::check. Closing a connection closes its
 * datasets and rolls back active transactions before detaching; destroying it clears the back
 * pointers of the transactions and datasets that outlive it.
 */
#include "connection.h"

#include "dataset.h"
#include "dberror.h"
#include "statement.h"

#include <ibase.h>

#include <cerrno>

// Handles are kept as DbHandle and passed by pointer to API functions that take isc_db_handle, so
// both must have the same size.
static_assert(sizeof(DbHandle) == sizeof(isc_db_handle), "handle size");

namespace {
using Status = ISC_STATUS_ARRAY;

// DbError::check takes intptr_t pointers; this views the status array that way.
intptr_t *sv(Status &s) { return reinterpret_cast<intptr_t *>(s); }

void addDpbString(QByteArray &dpb, char tag, const QByteArray &value)
{
    // Each entry is tag, one length byte, then the bytes, so a value over 255 bytes cannot be
    // encoded; e.g. "SYSDBA" adds the tag, 6, and six bytes.
    if (value.size() > 255)
        throw DbError(QStringLiteral("Connection parameter too long"));
    dpb.append(tag);
    dpb.append(char(value.size()));
    dpb.append(value);
}

/// Firebird 3.0.11's embedded engine spins for ever on fstat() in the detach that closes a
/// database when errno is EINTR on entry: opening a shared memory file, it retries fstat() while
/// errno says "interrupted" without asking whether the call failed (mended in Firebird 3.0.13).
/// A signal that broke into a wait before (libcurl's poll() when the session ends) leaves errno
/// so; hence the reset right before each detach. Tried with errno at EINTR, the other calls of
/// this layer (attach, transactions, statements) do not spin.
void detach(Status &st, isc_db_handle *handle)
{
    errno = 0;
    isc_detach_database(st, handle);
}

QString quoted(const QString &s)
{
    // Doubles single quotes and wraps the text in quotes, so it's becomes 'it''s' as an SQL string
    // literal.
    QString r = s;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}
} // namespace

DbConnection::DbConnection(QObject *parent) : QObject(parent) {}

DbConnection::~DbConnection()
{
    try {
        // A destructor must not throw, so a failed close is ignored.
        close();
    } catch (...) {
    }
    // Transactions and datasets may outlive the connection; a null m_db tells their destructors
    // not to touch it.
    for (DbTransaction *t : std::as_const(m_transactions)) {
        t->m_prepared.clear(); // they refer to this connection
        t->m_db = nullptr;
    }
    for (DbDataset *d : std::as_const(m_datasets))
        d->m_db = nullptr;
}

void DbConnection::copySettingsTo(DbConnection &other) const
{
    other.m_databaseName = m_databaseName;
    other.m_userName = m_userName;
    other.m_password = m_password;
}

void DbConnection::open()
{
    // Opening an open connection does nothing.
    if (m_handle)
        return;
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    addDpbString(dpb, isc_dpb_user_name, m_userName.toUtf8());
    // An empty password is left out of the buffer entirely.
    if (!m_password.isEmpty())
        addDpbString(dpb, isc_dpb_password, m_password.toUtf8());
    addDpbString(dpb, isc_dpb_lc_ctype, "UTF8");
    addDpbString(dpb, isc_dpb_utf8_filename, QByteArray()); // the file name below is UTF-8
    Status st;
    const QByteArray name = m_databaseName.toUtf8();
    isc_db_handle h = 0;
    isc_attach_database(st, 0, name.constData(), &h, short(dpb.size()), dpb.constData());
    DbError::check(sv(st));
    m_handle = h;
    // Incremented only after a successful attach, so statements prepared on an earlier attachment
    // can tell their handles are stale.
    ++m_generation;
}

void DbConnection::close()
{
    if (!m_handle)
        return;
    // Datasets close first, then active transactions roll back; a rollback error is ignored so the
    // detach still runs.
    for (DbDataset *d : std::as_const(m_datasets))
        d->close();
    for (DbTransaction *t : std::as_const(m_transactions)) {
        if (t->isActive()) {
            try {
                t->rollback();
            } catch (const DbError &) {
            }
        }
    }
    Status st;
    detach(st, &m_handle);
    m_handle = 0; // a lost connection is gone either way
    DbError::check(sv(st));
}

void DbConnection::createDatabase(const QString &name, const QString &user, const QString &password,
                                  int pageSize)
{
    // Runs with zero database and transaction handles; the engine creates the file and returns its
    // handle in db, which is then detached.
    QString sql = QStringLiteral("CREATE DATABASE %1 USER %2").arg(quoted(name), quoted(user));
    if (!password.isEmpty())
        sql += QStringLiteral(" PASSWORD %1").arg(quoted(password));
    // With the default page size the text ends in "PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8".
    sql += QStringLiteral(" PAGE_SIZE %1 DEFAULT CHARACTER SET UTF8").arg(pageSize);
    Status st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const QByteArray text = sql.toUtf8();
    isc_dsql_execute_immediate(st, &db, &tr, 0, text.constData(), SQL_DIALECT_V6, nullptr);
    DbError::check(sv(st));
    detach(st, &db);
    DbError::check(sv(st));
}

// ---------------------------------------------------------------------------------------------

DbTransaction::DbTransaction(DbConnection *db, QObject *parent) : QObject(parent), m_db(db)
{
    // Registers with the connection; the first transaction made becomes the default unless one is
    // already set.
    m_db->m_transactions.append(this);
    if (!m_db->m_defaultTransaction)
        m_db->m_defaultTransaction = this;
}

DbTransaction::~DbTransaction()
{
    // Prepared statements are dropped while the transaction handle still exists; the rollback's
    // status is not checked.
    m_prepared.clear();
    if (m_handle) {
        Status st;
        isc_rollback_transaction(st, &m_handle);
    }
    if (m_db) {
        m_db->m_transactions.removeAll(this);
        if (m_db->m_defaultTransaction == this)
            m_db->m_defaultTransaction = nullptr;
    }
}

void DbTransaction::start()
{
    // Starting an active transaction is an error, unlike commit or rollback of an inactive one,
    // which return quietly.
    if (m_handle)
        throw DbError(QStringLiteral("Transaction is active"));
    if (!m_db->isOpen())
        m_db->open();
    // Starts on one database handle with this fixed parameter buffer.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
    Status st;
    isc_start_transaction(st, &m_handle, 1, m_db->handle(), short(sizeof tpb), tpb);
    DbError::check(sv(st));
}

void DbTransaction::ensureActive()
{
    if (!m_handle)
        start();
}

void DbTransaction::closeBrowsingDatasets()
{
    for (DbDataset *d : std::as_const(m_db->m_datasets)) {
        // Datasets of other transactions, and those of this one in insert or edit state, stay
        // open.
        if (d->transaction() == this && d->state() == DbDataset::Browse)
            d->close();
    }
}

void DbTransaction::commit()
{
    if (!m_handle)
        return;
    // Datasets close before the commit, so they are closed even if the commit then fails.
    closeBrowsingDatasets();
    Status st;
    isc_commit_transaction(st, &m_handle);
    DbError::check(sv(st));
    // The handle is cleared and ended emitted only after the check passed; a failed commit leaves
    // the transaction active.
    m_handle = 0;
    emit ended();
}

void DbTransaction::commitRetaining()
{
    if (!m_handle)
        return;
    Status st;
    // A retaining commit keeps the handle and the open datasets and emits no ended.
    isc_commit_retaining(st, &m_handle);
    DbError::check(sv(st));
}

void DbTransaction::rollback()
{
    if (!m_handle)
        return;
    closeBrowsingDatasets();
    Status st;
    isc_rollback_transaction(st, &m_handle);
    // Unlike commit, the handle is cleared and ended emitted before the check, so the transaction
    // counts as ended even when the rollback reports an error.
    ++m_rollbacks;
    m_handle = 0; // after a lost connection the handle is useless anyway
    emit ended();
    DbError::check(sv(st));
}

void DbTransaction::executeImmediate(const QString &sql)
{
    ensureActive();
    Status st;
    const QByteArray text = sql.toUtf8();
    isc_dsql_execute_immediate(st, m_db->handle(), &m_handle, 0, text.constData(), SQL_DIALECT_V6, nullptr);
    DbError::check(sv(st));
}

void DbTransaction::executePrepared(const QString &sql)
{
    ensureActive();
    // operator[] adds an empty pointer for a new text, so the first call per statement text
    // prepares it and later calls reuse it.
    std::unique_ptr<DbStatement> &st = m_prepared[sql];
    if (!st) {
        st = std::make_unique<DbStatement>(m_db, this);
        st->setSql(sql);
    }
    st->execute();
}

void DbTransaction::savepoint(const QString &name) { executePrepared(QStringLiteral("SAVEPOINT ") + name); }

void DbTransaction::rollbackToSavepoint(const QString &name)
{
    executePrepared(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
    // The savepoint survives a rollback to it, so it is released after; ONLY releases just this
    // savepoint, not later ones.
    releaseSavepoint(name);
}

void DbTransaction::releaseSavepoint(const QString &name)
{
    executePrepared(QStringLiteral("RELEASE SAVEPOINT ") + name + QStringLiteral(" ONLY"));
}

// ---------------------------------------------------------------------------------------------

DbSavepoint::DbSavepoint(DbTransaction *tr, const QString &name) : m_tr(tr), m_name(name)
{
    // The savepoint is made at construction, so the guard's lifetime marks the start of the unit.
    m_tr->savepoint(m_name);
}

DbSavepoint::~DbSavepoint()
{
    // After release, or once the transaction has ended and the savepoint with it, there is nothing
    // left to undo.
    if (m_done || !m_tr->isActive())
        return;
    try {
        m_tr->rollbackToSavepoint(m_name);
    } catch (const DbError &) {
        // the connection is gone; nothing of the unit can be committed then either
    }
}

void DbSavepoint::release()
{
    // m_done is set before the release runs, so a failing release does not lead to a rollback in
    // the destructor.
    m_done = true;
    m_tr->releaseSavepoint(m_name);
}
