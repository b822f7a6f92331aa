#pragma once

#include <QObject>
#include <QString>
#include <QList>
#include <map>
#include <memory>

class DbTransaction;
class DbDataset;
class DbStatement;

/// Firebird's client handles are plain integers on this platform.
using DbHandle = unsigned int;

/**
 * @short One attachment to a Firebird database: a local file through the embedded engine,
 * or a server name ("host:/path", "host/port:/path"). Text travels as UTF-8.
 */
class DbConnection : public QObject
{
    Q_OBJECT
public:
    explicit DbConnection(QObject *parent = nullptr);
    ~DbConnection() override;

    void setDatabaseName(const QString &name) { m_databaseName = name; }
    QString databaseName() const { return m_databaseName; }
    void setUserName(const QString &user) { m_userName = user; }
    QString userName() const { return m_userName; }
    void setPassword(const QString &password) { m_password = password; }
    /// Gives `other` this connection's database, user and password, for an attachment of its
    /// own (work on another thread needs one); the password passes from object to object only.
    void copySettingsTo(DbConnection &other) const;

    void open();
    /// Ends an unfinished transaction by rolling it back, closes the datasets and detaches.
    void close();
    bool isOpen() const { return m_handle != 0; }
    void setConnected(bool on) { on ? open() : close(); }

    /// The transaction statements and datasets use when they are given none.
    DbTransaction *defaultTransaction() const { return m_defaultTransaction; }
    void setDefaultTransaction(DbTransaction *tr) { m_defaultTransaction = tr; }

    DbHandle *handle() { return &m_handle; }
    /// Changes with every attach, so prepared statements know when their handles went stale.
    quint64 generation() const { return m_generation; }

    /// Creates an empty database with UTF8 as its default character set (and leaves it detached).
    static void createDatabase(const QString &name, const QString &user, const QString &password,
                               int pageSize = 16384);

private:
    friend class DbTransaction;
    friend class DbDataset;
    QString m_databaseName;
    QString m_userName = QStringLiteral("SYSDBA");
    QString m_password;
    DbHandle m_handle = 0;
    quint64 m_generation = 0;
    DbTransaction *m_defaultTransaction = nullptr;
    QList<DbTransaction *> m_transactions;
    QList<DbDataset *> m_datasets;
};

/**
 * @short The one kind of transaction the program uses: write, concurrency (a stable snapshot
 * until the commit), no wait (a lock conflict fails at once).
 *
 * A commit closes every dataset in browse state; a dataset in insert or edit state keeps its
 * buffer and posts it into the next transaction.
 */
class DbTransaction : public QObject
{
    Q_OBJECT
public:
    explicit DbTransaction(DbConnection *db, QObject *parent = nullptr);
    ~DbTransaction() override;

    DbConnection *database() const { return m_db; }
    bool isActive() const { return m_handle != 0; }
    void start();
    /// Starts the transaction when it is not active (and attaches the database when needed).
    void ensureActive();
    void commit();
    void commitRetaining();
    void rollback();

    void executeImmediate(const QString &sql);
    /// The savepoint statements are prepared once per name and connection: a unit of work per
    /// stored mail would prepare three of them every time.
    void savepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    void releaseSavepoint(const QString &name);

    DbHandle *handle() { return &m_handle; }
    /// How often this transaction object was rolled back (not to a savepoint): what was done in
    /// a transaction that ended so is gone, also where it lay outside the transaction's control.
    quint64 rollbacks() const { return m_rollbacks; }

signals:
    /// Emitted after the transaction ended by commit or rollback.
    void ended();

private:
    friend class DbConnection;
    void closeBrowsingDatasets();
    void executePrepared(const QString &sql);
    DbConnection *m_db;
    DbHandle m_handle = 0;
    quint64 m_rollbacks = 0;
    std::map<QString, std::unique_ptr<DbStatement>> m_prepared;
};

/**
 * @short Savepoint guard: everything done while it lives is undone unless release() is called.
 * The unit of work of one mail, one import or one decision.
 */
class DbSavepoint
{
public:
    explicit DbSavepoint(DbTransaction *tr, const QString &name = QStringLiteral("PTR_UNIT"));
    ~DbSavepoint();
    void release();
    DbSavepoint(const DbSavepoint &) = delete;
    DbSavepoint &operator=(const DbSavepoint &) = delete;

private:
    DbTransaction *m_tr;
    QString m_name;
    bool m_done = false;
};
