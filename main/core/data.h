#pragma once

#include "main/core/mailtext.h"
#include "main/core/settings.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

/// Holder attached to list items: activity-log lines and PTR chooser entries.
class TInteger
{
public:
    TInteger(int value, int count, bool flag) : Value(value), Count(count), Flag(flag) {}
    qint32 Value;
    qint32 Count;
    bool Flag;
};

/// Where a stored mail came from: its account and the message's identity there.
struct MessageIdentity
{
    int hostId = 0;
    QString uidl;   ///< empty from a server without UIDL
    QString digest;
};

/// A string list kept in text order; a duplicate is ignored or refused.
class SortedStringList
{
public:
    enum Duplicates { Ignore, Error };
    explicit SortedStringList(Duplicates d) : m_dup(d) {}
    /// Adds s in order. A duplicate is skipped (Ignore) or throws std::invalid_argument (Error).
    void add(const QString &s);
    bool contains(const QString &s) const { return indexOf(s) >= 0; }
    int indexOf(const QString &s) const;
    void remove(const QString &s);
    void removeAt(int i) { m_items.removeAt(i); }
    void clear() { m_items.clear(); }
    int count() const { return int(m_items.size()); }
    QString at(int i) const { return m_items.at(i); }
    const QStringList &items() const { return m_items; }
    QString commaText() const { return m_items.join(QLatin1Char(',')); }

private:
    int lowerBound(const QString &s) const;
    Duplicates m_dup;
    QStringList m_items;
};


/**
 * @short The data module: the one database connection and transaction, the shared datasets,
 * the settings and the run-time lists every window shares, and the routines on them.
 */
class Tdm : public QObject
{
    Q_OBJECT
public:
    /// DataModuleCreate: builds the components and the three lists.
    explicit Tdm(QObject *parent = nullptr);
    /// DataModuleDestroy.
    ~Tdm() override;

    // Components
    DbConnection *IBDatabase1;
    DbTransaction *IBTransaction1;
    DbStatement *IBSQL1;
    DbQuery *IBQuery1;
    DbTable *PTRS;
    DbTable *Emails;
    DbTable *MailHost;
    DbTable *ANTICHEAT;
    DbQuery *emailPTR;
    DbQuery *idPTR;
    DbQuery *NewUrls;
    DbQuery *WaitingURLs;
    DbQuery *ToGoUrls;
    DbStatement *DeleteFinishedMail;
    DbDataSource dsPTR, dsEmail, dsMailHost, dsNewUrls, dsToGoUrls, dsAntiCheat;

    // Run-time values and lists
    QStringList CheatIdentifiers;
    SortedStringList BlockedPTRs{SortedStringList::Error};
    int OpenBrowsers = 0;
    int wwwX = settings::wwwX.Default;
    int wwwY = settings::wwwY.Default;
    int OutboxCount = 0;
    QByteArray BrowserSlots;
    QStringList InboxQueue;
    QStringList EarningsQueue;
    SortedStringList CheckedMails{SortedStringList::Ignore};
    QString InboxSlots;
    QString EarningsSlots;
    int MaxInboxes = settings::MaxInboxes.Default;
    int MaxEarnings = settings::MaxEarnings.Default;
    int TimeoutSec = settings::TimeoutSec.Default;
    bool DeleteUponExit = settings::DeleteUponExit.Default;
    std::unique_ptr<IniFile> SettingsFile;

    // Schema
    /// Creates a database file from the schema script.
    static void CreateDatabase(const QString &fileName, const QString &user = settings::DefaultUser,
                               const QString &password = QString());
    static QString SchemaScript();
    /// Brings an older database up to date: only the steps it lacks, in one transaction (the
    /// waiting counts are filled in a second one); commits and closes the database. A failure rolls
    /// back the transaction it happens in and raises the database's error.
    void UpgradeSchema();
    /// True when the database lacks a step of UpgradeSchema, also where PTRS opens.
    bool upgradeNeeded();
    /// The width of CLICKS.URL that UpgradeSchema gives a database of this page size: the widest
    /// URL whose (URL, ID_PTR) index key the engine still takes.
    static int urlWidthForPageSize(int pageSize);

    // Settings
    /// Reads the settings file into the data module (values clamped to what the settings window
    /// allows; bad or repeated ids in Using/Blocked skipped) and sizes the grid cells, the slot
    /// strings and the queues.
    void LoadSettings(const QString &fileName);
    /// Puts the data module's settings into the in-memory file and writes the file.
    void SaveSettings();
    /// The two halves of SaveSettings, for a caller that adds values of its own in between and
    /// writes the file once.
    void WriteSettings();
    void UpdateSettingsFile();
private:
    /// The held settings as LoadSettings read them (after clamping), in the order of the held
    /// list: WriteSettings writes only what differs, so a value the program did not change stays
    /// in the file as the member left it.
    QVariantList m_settingsRead;
public:

    // Small routines
    void SetNewPtrDefaults();
    void GetMailInfo(int MailId, QString &PtrName, QString &LinkBase, QString &Body);
    int GetClickPtrId(int ClickId);
    QChar GetUrlState(const QString &Url);
    int CountWaitingPtrs();
    void CommitAndRefresh();
    void SetClickState(int ClickId, QChar State, bool CommitFirst);
    void DeleteReceivedMail(int MailId);
    /// Stores a sender address (by mailtext::senderAddress) for the program and commits; an empty
    /// one is refused with std::invalid_argument.
    void AddEmailAddress(int PtrId, const QString &Email);
    void ResetMailClicks(int MailId);

    // Mail storage, link extraction and cheat test
    /// Stores one mail and its links as one unit: on any error nothing of it stays.
    /// Returns the number of links stored; a link longer than CLICKS.URL is skipped.
    /// Its statements stay prepared from one mail to the next.
    /// identity: the message's identity on its account, kept in the mail's row (see STORED_UIDS).
    int StoreMail(int PtrId, const QString &Body, const QString &Subject, const QString &LinkBase,
                  int &MailId, bool UniqueOnly, const MessageIdentity *identity = nullptr);
    void InsertClick(int PtrId, const QString &Url, int MailId);
    bool ClickExists(int PtrId, const QString &Url);
    /// The PTR program a sender address belongs to (the emailPTR query's program, with the columns
    /// the mail reader needs), through a statement prepared once: the reader asks for every
    /// message. False when no program, or more than one, has the address.
    struct SenderProgram
    {
        int id = 0;
        QString name;
        QString linkBase; ///< RUNNER_WWW || URL_ADDON
        bool uniqueOnly = false;
    };
    bool FindSenderProgram(const QString &Address, SenderProgram &Found);
    /// Every sender address with its program, in one query, as FindSenderProgram would find it:
    /// an address that more than one program has is left out. The mail reader reads it once a run.
    QHash<QString, SenderProgram> SenderPrograms();
    /// EMAILS.EMAIL, in characters: a longer address is no program's sender.
    static constexpr int MaxEmailLength = 100;
    static bool RemoveHiddenTag(QString &S) { return mailtext::RemoveHiddenTag(S); }
    void LoadCheatIdentifiers(const QString &FileName);
    bool FindCheatIdentifier(const QString &Text, QString &Found);

    /// CLICKS.URL of a database created from the schema (16 KB pages); see urlWidth().
    static constexpr int MaxUrlLength = 815;
    /// CLICKS.URL of the connected database, in characters: an older one may be narrower.
    int urlWidth();
    static constexpr int MaxSubjectLength = 148;
    /// The current value of the table's identity generator: no higher ID was handed out by it
    /// (an ID given explicitly may still be higher).
    qint64 identityTop(const QString &table);

private:
    /// Ad-hoc statement: close, set the text, set the parameters by position, execute.
    void adHocExec(const QString &sql, const QVariantList &params = {});
    /// Ad-hoc query: the first row, empty when there is none.
    QVector<QVariant> adHocQuery(const QString &sql, const QVariantList &params = {});
    void ensureTransaction();
    QStringList upgradeSteps(DbStatement &probe);
    static QString schemaStatement(const QString &head);
    void appendLinkStorageSteps(DbStatement &probe, QStringList &steps);
    /// A statement of the data module's own, prepared on its first run and kept so.
    DbStatement &ownStatement(std::unique_ptr<DbStatement> &st, const QString &sql);

    mailtext::CheatMatcher m_cheat;
    QStringList m_cheatBuiltFrom;
    bool m_cheatBuilt = false;
    std::unique_ptr<DbStatement> m_disregardQuery;
    // StoreMail's statements: on the shared IBSQL1 / IBQuery1 they would be prepared anew for
    // every mail, as each one replaces the other's text.
    std::unique_ptr<DbStatement> m_insertMail, m_insertClick, m_clickExists, m_senderProgram;
    /// IDs taken from a table's identity generator a block at a time: the generator's page is then
    /// written once a block, not with every mail's commit.
    struct IdBlock
    {
        QString table;
        int size = 0;
        qint64 next = 0;
        qint64 end = 0;
        quint64 generation = 0; ///< of the connection
        quint64 rollbacks = 0;  ///< of the transaction: a rolled-back reservation may not be on disk
        QString generator{};
    };
    IdBlock m_mailIds{QStringLiteral("RECEIVED_MAIL"), 50};
    IdBlock m_clickIds{QStringLiteral("CLICKS"), 500};
    int nextId(IdBlock &b);
    QString identityGenerator(const QString &table);
    int m_urlWidth = 0;
    quint64 m_urlWidthGeneration = 0;
};

/// The one data module of the program.
extern Tdm *dm;
