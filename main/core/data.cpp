#include "main/core/data.h"

#include "platform/db/dberror.h"
#include "platform/db/sqlscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

Tdm *dm = nullptr;

static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace {
/// An upgrade step that commits what came before it (a table is filled only once committed).
const QString CommitStep = QStringLiteral("COMMIT");

const QStringList kPtrsFields = {
    QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("REDEMPTION"), QStringLiteral("WWW"),
    QStringLiteral("REFERAL_LINK"), QStringLiteral("ACT"), QStringLiteral("MEMBER_URL_ADDON"),
    QStringLiteral("CASH"), QStringLiteral("DOTWWW"), QStringLiteral("DESCRIPTION"), QStringLiteral("RUNNER_WWW"),
    QStringLiteral("URL_ADDON"), QStringLiteral("INBOX_URL"), QStringLiteral("INBOX_PATTERN"),
    QStringLiteral("INBOX"), QStringLiteral("PTC_URL"), QStringLiteral("PTC_PATTERN"),
    QStringLiteral("DIRECT_EARNING"), QStringLiteral("DOWNLINE_EARNING"), QStringLiteral("DIRECT_POINTS"),
    QStringLiteral("DOWNLINE_POINTS"), QStringLiteral("CASH_CREDITS"), QStringLiteral("CASH_DEBITS"),
    QStringLiteral("POINT_CREDITS"), QStringLiteral("POINT_DEBITS"), QStringLiteral("BALANCE_CASH"),
    QStringLiteral("BALANCE_POINTS"), QStringLiteral("POINTS"), QStringLiteral("PTCS"),
    QStringLiteral("KEEPMAILS"), QStringLiteral("MULTI"), QStringLiteral("UNIQUE")};
const QStringList kMailHostFields = {
    QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("HOST"), QStringLiteral("USERNAME"),
    QStringLiteral("PSW"), QStringLiteral("PORT"), QStringLiteral("SECURE"), QStringLiteral("A"),
    QStringLiteral("CIPHER"), QStringLiteral("SECUREHASH"), QStringLiteral("KEYEXCHANGE"),
    QStringLiteral("PROTOCOL"), QStringLiteral("NOSTARTTLS"), QStringLiteral("APOP"), QStringLiteral("NOEXT")};

// The first n characters of s: a cut between the two halves of a surrogate pair would store a
// broken character, and the column counts characters, not UTF-16 units.
QString firstChars(const QString &s, int n)
{
    qsizetype i = 0;
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

/// CLICKS.URL's width in characters; 0 without the column.
int urlColumnWidth(DbStatement &st)
{
    return st.selectOne(QStringLiteral("SELECT f.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON "
                                       "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = 'CLICKS' "
                                       "AND rf.RDB$FIELD_NAME = 'URL'"))
        .value(0)
        .toInt();
}
} // namespace

// ---------------------------------------------------------------------------------------------

int SortedStringList::lowerBound(const QString &s) const
{
    return int(std::lower_bound(m_items.begin(), m_items.end(), s,
                                [](const QString &a, const QString &b) {
                                    return a.compare(b, Qt::CaseInsensitive) < 0;
                                })
               - m_items.begin());
}

int SortedStringList::indexOf(const QString &s) const
{
    const int i = lowerBound(s);
    return (i < m_items.size() && m_items[i].compare(s, Qt::CaseInsensitive) == 0) ? i : -1;
}

void SortedStringList::add(const QString &s)
{
    const int i = lowerBound(s);
    if (i < m_items.size() && m_items[i].compare(s, Qt::CaseInsensitive) == 0) {
        if (m_dup == Error)
            throw std::invalid_argument("String list does not allow duplicates");
        return;
    }
    m_items.insert(i, s);
}

void SortedStringList::remove(const QString &s)
{
    const int i = indexOf(s);
    if (i >= 0)
        m_items.removeAt(i);
}

// ---------------------------------------------------------------------------------------------

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    initSchemaResource();
    IBDatabase1 = new DbConnection(this);
    IBTransaction1 = new DbTransaction(IBDatabase1, this);
    IBDatabase1->setDefaultTransaction(IBTransaction1);
    IBSQL1 = new DbStatement(IBDatabase1, IBTransaction1);
    IBQuery1 = new DbQuery(IBDatabase1, IBTransaction1, this);

    PTRS = new DbTable(IBDatabase1, QStringLiteral("PTRS"), IBTransaction1, this);
    PTRS->setOrderBy(QStringLiteral("NAME"));
    PTRS->setRequiredFields(kPtrsFields);
    Emails = new DbTable(IBDatabase1, QStringLiteral("EMAILS"), IBTransaction1, this);
    Emails->setMaster(PTRS, QStringLiteral("ID"), QStringLiteral("ID_PTR"));
    MailHost = new DbTable(IBDatabase1, QStringLiteral("MAILHOSTS"), IBTransaction1, this);
    MailHost->setRequiredFields(kMailHostFields);
    ANTICHEAT = new DbTable(IBDatabase1, QStringLiteral("ANTICHEAT"), IBTransaction1, this);

    emailPTR = new DbQuery(IBDatabase1, IBTransaction1, this);
    emailPTR->setSql(QStringLiteral("select p.* from ptrs p,emails e where e.email=:s and e.id_ptr=p.id"));
    idPTR = new DbQuery(IBDatabase1, IBTransaction1, this);
    idPTR->setSql(QStringLiteral("select * from ptrs  where id=:s"));
    NewUrls = new DbQuery(IBDatabase1, IBTransaction1, this);
    // The link under review only, the next New one of a mail after a link (parameters: the mail,
    // the mail again and the link; linkreview::openNextLink finds the mail): a decision reads
    // neither every new link nor, as the review reads the mail's text and the link's URL for the
    // shown link alone, the wide columns. The mail's links come by the state index; "+0" keeps
    // the engine from adding every higher link id of the primary key to them.
    NewUrls->setSql(QStringList{QStringLiteral("select first 1 "), QStringLiteral(" c.ID, c.ID_PTR, c.A, c.ID_MAIL,"),
                                QStringLiteral(" p.name,"), QStringLiteral(" m.subject  "),
                                QStringLiteral("from CLICKS c, PTRS p, received_mail m "),
                                QStringLiteral("where p.id=c.id_ptr  and m.id=c.id_mail and c.A='N'"),
                                QStringLiteral(" and c.id_mail=? and m.id=? and c.id+0>?"),
                                QStringLiteral("order by c.id ")});
    WaitingURLs = new DbQuery(IBDatabase1, IBTransaction1, this);
    WaitingURLs->setSql(QStringList{QStringLiteral("select c.*,p.name, p.MULTI "),
                                    QStringLiteral("from clicks c, ptrs p "),
                                    QStringLiteral("where p.id=c.id_ptr and a='W' "),
                                    QStringLiteral("order by c.id_ptr, c.whan desc")});
    ToGoUrls = new DbQuery(IBDatabase1, IBTransaction1, this);
    // The waiting counts kept per program (WAITING_LINKS): the same rows as counting the waiting
    // links, read without visiting one, as every commit opens it again.
    ToGoUrls->setSql(QStringLiteral("select w.id_ptr, w.n as \"COUNT\", p.name from waiting_links w, ptrs p where "
                                    "p.id=w.id_ptr and w.n>0 order by p.name"));
    DeleteFinishedMail = new DbStatement(IBDatabase1, IBTransaction1);
    DeleteFinishedMail->setSql(QStringList{
        QStringLiteral("delete from received_mail"), QStringLiteral("where id in"),
        QStringLiteral("(select r.id from received_mail r, ptrs p"),
        QStringLiteral(" where r.id_ptr=p.id and  p.keepmails='N' and"),
        QStringLiteral(" not(r.id in (select distinct(id_mail) from clicks where A in ('W','N'))))")}
                                   .join(QLatin1Char('\n')));

    dsPTR.dataset = PTRS;
    dsEmail.dataset = Emails;
    dsMailHost.dataset = MailHost;
    dsNewUrls.dataset = NewUrls;
    dsToGoUrls.dataset = ToGoUrls;
    dsAntiCheat.dataset = ANTICHEAT;

    m_disregardQuery = std::make_unique<DbStatement>(IBDatabase1, IBTransaction1);
    dm = this;
}

Tdm::~Tdm()
{
    BrowserSlots.clear();
    delete DeleteFinishedMail;
    m_disregardQuery.reset();
    for (auto *st : {&m_insertMail, &m_insertClick, &m_clickExists, &m_senderProgram})
        st->reset();
    delete IBSQL1;
    try {
        IBDatabase1->close();
    } catch (const DbError &) {
    }
    // the datasets hold statements on the connection: they go first
    for (DbDataset *d : std::initializer_list<DbDataset *>{Emails, PTRS, MailHost, ANTICHEAT, emailPTR, idPTR,
                                                           NewUrls, WaitingURLs, ToGoUrls, IBQuery1})
        delete d;
    delete IBTransaction1;
    delete IBDatabase1;
    if (dm == this)
        dm = nullptr;
}

// ---------------------------------------------------------------------------------------------

QString Tdm::SchemaScript()
{
    initSchemaResource();
    QFile f(QStringLiteral(":/db/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("The schema script is missing from the program"));
    return QString::fromUtf8(f.readAll());
}

void Tdm::CreateDatabase(const QString &fileName, const QString &user, const QString &password)
{
    DbConnection::createDatabase(fileName, user, password);
    DbConnection db;
    db.setDatabaseName(fileName);
    db.setUserName(user);
    db.setPassword(password);
    db.open();
    DbTransaction tr(&db);
    try {
        runSqlScript(&tr, SchemaScript());
        tr.commit();
    } catch (...) {
        tr.rollback();
        db.close();
        QFile::remove(fileName);
        throw;
    }
    db.close();
}

void Tdm::ensureTransaction()
{
    if (!IBDatabase1->isOpen())
        IBDatabase1->open();
    IBTransaction1->ensureActive();
}

void Tdm::adHocExec(const QString &sql, const QVariantList &params)
{
    ensureTransaction();
    IBSQL1->close();
    IBSQL1->setSql(sql);
    IBSQL1->setParams(params);
    IBSQL1->execute();
}

QVector<QVariant> Tdm::adHocQuery(const QString &sql, const QVariantList &params)
{
    ensureTransaction();
    IBQuery1->close();
    IBQuery1->setSql(sql);
    IBQuery1->setParams(params);
    IBQuery1->open();
    QVector<QVariant> row;
    if (!IBQuery1->isEmpty())
        for (int i = 0; i < IBQuery1->columnCount(); ++i)
            row << IBQuery1->valueAt(0, i);
    IBQuery1->close();
    return row;
}

/// The statement of the schema script that begins with head (its first line); upgrade steps take
/// their statements from the script, so an upgraded database gets what a new one has.
QString Tdm::schemaStatement(const QString &head)
{
    static const QStringList statements = splitSqlScript(SchemaScript());
    for (const QString &st : statements) {
        if (st.trimmed().startsWith(head, Qt::CaseInsensitive))
            return st.trimmed();
    }
    throw DbError(QStringLiteral("The schema script lacks the statement ") + head);
}

QStringList Tdm::upgradeSteps(DbStatement &probe)
{
    auto hasColumn = [&](const char *table, const char *column) {
        return !probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
                                               "AND RDB$FIELD_NAME = ?"),
                                {QString::fromLatin1(table), QString::fromLatin1(column)})
                    .isEmpty();
    };
    auto hasTable = [&](const char *table) {
        return !probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                                {QString::fromLatin1(table)})
                    .isEmpty();
    };
    const bool hasDomain = !probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$FIELDS WHERE RDB$FIELD_NAME = ?"),
                                            {QStringLiteral("YESNO")})
                                .isEmpty();
    QStringList steps;
    if (!hasDomain)
        steps << QStringLiteral("CREATE DOMAIN YESNO AS CHAR(1) CHECK (VALUE IS NULL OR VALUE IN ('Y', 'N'))");
    if (!hasColumn("PTRS", "UNIQUE"))
        steps << QStringLiteral("ALTER TABLE PTRS ADD \"UNIQUE\" YESNO");
    if (hasTable("DAILY"))
        steps << QStringLiteral("DROP TABLE DAILY");
    if (!hasColumn("PTRS", "MULTI"))
        steps << QStringLiteral("ALTER TABLE PTRS ADD MULTI YESNO DEFAULT 'N' ");
    if (!hasColumn("MAILHOSTS", "NOEXT"))
        steps << QStringLiteral("ALTER TABLE MAILHOSTS ADD NOEXT YESNO DEFAULT 'Y' ");
    // An older PSW holds a clear-text password only; an encrypted one needs the wider column.
    const QVector<QVariant> psw = probe.selectOne(
        QStringLiteral("SELECT f.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON "
                       "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = 'MAILHOSTS' AND "
                       "rf.RDB$FIELD_NAME = 'PSW'"));
    if (!psw.isEmpty() && psw[0].toInt() < 400)
        steps << QStringLiteral("ALTER TABLE MAILHOSTS ALTER PSW TYPE VARCHAR(400)");
    // --- step: identities of stored mails (the mail reader's duplicate guard) ---
    if (!hasTable("STORED_UIDS"))
        steps << schemaStatement(QStringLiteral("CREATE TABLE STORED_UIDS"));
    if (!hasColumn("RECEIVED_MAIL", "UIDL"))
        steps << QStringLiteral("ALTER TABLE RECEIVED_MAIL ADD ID_HOST INTEGER, ADD UIDL VARCHAR(70) CHARACTER SET "
                                "ASCII, ADD DIGEST VARCHAR(32) CHARACTER SET ASCII");
    // --- end of step ---
    appendLinkStorageSteps(probe, steps);
    // --- step: identities of imported inbox files (the inbox import's duplicate guard) ---
    if (!hasTable("INBOX_DIGESTS"))
        steps << schemaStatement(QStringLiteral("CREATE TABLE INBOX_DIGESTS"));
    // --- end of step ---
    // The mails out of ID order, for the day lists; the table is filled after the commit.
    if (!hasTable("MAIL_DISORDER"))
        steps << schemaStatement(QStringLiteral("CREATE TABLE MAIL_DISORDER"))
              << schemaStatement(QStringLiteral("CREATE TRIGGER RECEIVED_MAIL_ORDER "))
              << schemaStatement(QStringLiteral("CREATE TRIGGER RECEIVED_MAIL_ORDER_GONE"));
    return steps;
}

// ---- Link storage: only the indexes a query uses, and URL as wide as its index takes ----------

int Tdm::urlWidthForPageSize(int pageSize)
{
    // The widest URL whose (URL, ID_PTR) key Firebird 3 takes on 16, 8 and 4 KB pages: a key
    // holds about a quarter of a page, UTF8 counts 4 bytes a character, and a compound key
    // stores each 4 bytes of a segment in 5.
    if (pageSize >= 16384)
        return MaxUrlLength;
    return pageSize >= 8192 ? 406 : 201;
}

void Tdm::appendLinkStorageSteps(DbStatement &probe, QStringList &steps)
{
    auto hasTable = [&](const char *table) {
        return !probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                                {QString::fromLatin1(table)})
                    .isEmpty();
    };
    auto hasIndex = [&](const char *name) {
        return !probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"),
                                {QString::fromLatin1(name)})
                    .isEmpty();
    };
    // Indexes of earlier versions that no query needs (or that CLICKS_URL_PTR replaces): every
    // one of them cost a page write per stored mail.
    for (const char *name : {"CLICKS_PTR_URL", "CLICKS_URL", "CLICKS_MAIL", "RECEIVED_MAIL_WHAN"})
        if (hasIndex(name))
            steps << QStringLiteral("DROP INDEX %1").arg(QString::fromLatin1(name));
    const int pageSize =
        probe.selectOne(QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).value(0).toInt();
    const int width = urlWidthForPageSize(pageSize);
    const int current = urlColumnWidth(probe);
    if (current > 0 && current < width)
        steps << QStringLiteral("ALTER TABLE CLICKS ALTER URL TYPE VARCHAR(%1)").arg(width);
    if (!hasIndex("CLICKS_URL_PTR"))
        steps << QStringLiteral("CREATE INDEX CLICKS_URL_PTR ON CLICKS (URL, ID_PTR)");
    for (const char *name : {"CLICKS_STATE_MAIL", "CLICKS_STATE_PTR"})
        if (hasIndex(name))
            steps << QStringLiteral("DROP INDEX %1").arg(QString::fromLatin1(name));
    // CLICKS_STATE of an earlier version went by program, not in mail order.
    QStringList stateSegments;
    probe.setSql(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = "
                                "'CLICKS_STATE' ORDER BY RDB$FIELD_POSITION"));
    probe.execute();
    while (probe.fetch())
        stateSegments << probe.value(0).toString();
    probe.close();
    if (!stateSegments.isEmpty() && stateSegments != QStringList{QStringLiteral("A"), QStringLiteral("ID_MAIL")})
        steps << QStringLiteral("DROP INDEX CLICKS_STATE");
    if (stateSegments != QStringList{QStringLiteral("A"), QStringLiteral("ID_MAIL")})
        steps << schemaStatement(QStringLiteral("CREATE INDEX CLICKS_STATE "));

    // The program of a mail and of a link: triggers in place of the foreign keys, whose indexes
    // cost a page write per stored mail and serve no query. The constraint names are the
    // engine's own (INTEG_n).
    probe.setSql(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$CONSTRAINT_NAME) FROM "
                                "RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND "
                                "RDB$RELATION_NAME IN ('RECEIVED_MAIL', 'CLICKS') ORDER BY 1, 2"));
    probe.execute();
    QStringList drops;
    while (probe.fetch())
        drops << QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT \"%2\"")
                     .arg(probe.value(0).toString(), probe.value(1).toString().replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    probe.close();
    steps << drops;
    if (probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'NO_SUCH_PTR'")).isEmpty())
        steps << schemaStatement(QStringLiteral("CREATE EXCEPTION NO_SUCH_PTR"));
    for (const char *name : {"RECEIVED_MAIL_PTR", "CLICKS_PTR", "PTRS_DELETE_MAILS", "RECEIVED_MAIL_KEEP_IDENTITY",
                             "CLICKS_NEW_CHANGES", "RECEIVED_MAIL_NEW_CHANGES"})
        if (probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?"),
                            {QString::fromLatin1(name)})
                .isEmpty())
            steps << schemaStatement(QStringLiteral("CREATE TRIGGER %1 ").arg(QString::fromLatin1(name)));

    // The waiting counts, last: the table is committed before it is filled (the engine fills no
    // table of its own transaction); the fill and the trigger that keeps it go in one transaction,
    // so the counts start from the links as they are, and a failed fill is done again next time.
    if (!hasTable("WAITING_LINKS"))
        steps << schemaStatement(QStringLiteral("CREATE TABLE WAITING_LINKS")) << CommitStep;
    if (probe.selectOne(QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'CLICKS_WAITING'")).isEmpty())
        steps << QStringLiteral("DELETE FROM WAITING_LINKS")
              << QStringLiteral("INSERT INTO WAITING_LINKS (ID_PTR, N) SELECT ID_PTR, COUNT(*) FROM CLICKS WHERE A = 'W' "
                                "GROUP BY ID_PTR")
              << schemaStatement(QStringLiteral("CREATE TRIGGER CLICKS_WAITING "));
}

// ------------------------------------------------------------------------------------------------

bool Tdm::upgradeNeeded()
{
    ensureTransaction();
    DbStatement probe(IBDatabase1, IBTransaction1);
    return !upgradeSteps(probe).isEmpty();
}

void Tdm::UpgradeSchema()
{
    ensureTransaction();
    DbStatement probe(IBDatabase1, IBTransaction1);
    const QStringList steps = upgradeSteps(probe);
    try {
        for (const QString &s : std::as_const(steps)) {
            if (s == CommitStep) {
                IBSQL1->close();
                IBTransaction1->commit();
                IBTransaction1->start();
            } else {
                adHocExec(s);
            }
        }
        IBSQL1->close();
        IBTransaction1->commit();
        // A new table takes rows once its creation is committed.
        if (steps.contains(schemaStatement(QStringLiteral("CREATE TABLE MAIL_DISORDER")))) {
            // The mails of an older database whose WHAN is below that of a mail with a lower ID;
            // times compared as they stand, without a time zone.
            ensureTransaction();
            QList<qint64> late;
            {
                DbStatement walk(IBDatabase1, IBTransaction1);
                walk.setSql(QStringLiteral("SELECT ID, WHAN FROM RECEIVED_MAIL ORDER BY ID"));
                walk.execute();
                std::optional<std::pair<QDate, QTime>> top;
                while (walk.fetch()) {
                    const QDateTime w = walk.value(1).toDateTime();
                    const std::pair<QDate, QTime> when{w.date(), w.time()};
                    if (top && when < *top)
                        late << walk.value(0).toLongLong();
                    else
                        top = when;
                }
            }
            for (const qint64 id : std::as_const(late))
                adHocExec(QStringLiteral("INSERT INTO MAIL_DISORDER (ID) VALUES (?)"), {id});
            IBSQL1->close();
            IBTransaction1->commit();
        }
    } catch (...) {
        IBSQL1->close();
        try {
            IBTransaction1->rollback();
        } catch (const DbError &) {
        }
        throw;
    }
    IBDatabase1->close();
}

// ---------------------------------------------------------------------------------------------

namespace {

/// A setting the data module holds: how it comes from the file, what the module has now, how it
/// goes back.
struct HeldSetting
{
    QString section, key;
    std::function<QVariant(const IniFile &)> read;
    std::function<void(Tdm &, const QVariant &)> take; ///< none: the module keeps it elsewhere
    std::function<QVariant(const Tdm &)> now;
    std::function<void(IniFile &, const QVariant &)> write;
};

template <class Entry, class T>
HeldSetting held(const Entry &e, T Tdm::*member)
{
    return {e.Section, e.Key, [&e](const IniFile &ini) { return QVariant::fromValue(e.read(ini)); },
            [member](Tdm &d, const QVariant &v) { d.*member = v.value<T>(); },
            [member](const Tdm &d) { return QVariant::fromValue(d.*member); },
            [&e](IniFile &ini, const QVariant &v) { e.write(ini, v.value<T>()); }};
}

/// The settings the data module holds, in the order a new file gets them. Reading clamps each
/// to the range of its entry, the settings window's range.
const QList<HeldSetting> &heldSettings()
{
    static const QList<HeldSetting> list = {
        held(settings::DeleteUponExit, &Tdm::DeleteUponExit),
        held(settings::TimeoutSec, &Tdm::TimeoutSec),
        held(settings::MaxInboxes, &Tdm::MaxInboxes),
        held(settings::MaxEarnings, &Tdm::MaxEarnings),
        // The start-up check reads it; the module has it as the connection's database name.
        {settings::DatabaseFile.Section, settings::DatabaseFile.Key,
         [](const IniFile &ini) { return QVariant(settings::DatabaseFile.read(ini)); }, {},
         [](const Tdm &d) { return QVariant(d.IBDatabase1->databaseName()); },
         [](IniFile &ini, const QVariant &v) { settings::DatabaseFile.write(ini, v.toString()); }},
        held(settings::wwwX, &Tdm::wwwX),
        held(settings::wwwY, &Tdm::wwwY),
    };
    return list;
}

} // namespace

void Tdm::LoadSettings(const QString &fileName)
{
    // It holds the database password.
    SettingsFile = std::make_unique<IniFile>(fileName, /*writeThrough=*/false, /*ownerOnly=*/true);
    IniFile &ini = *SettingsFile;
    m_settingsRead.clear();
    for (const HeldSetting &h : heldSettings()) {
        const QVariant v = h.read(ini);
        if (h.take)
            h.take(*this, v);
        m_settingsRead << v;
    }

    BrowserSlots = QByteArray(wwwX * wwwY, '\0');
    OpenBrowsers = 0;
    BlockedPTRs.clear();
    const QStringList ids = settings::Blocked.read(ini).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &raw : ids) {
        bool ok = false;
        const int id = raw.trimmed().toInt(&ok);
        if (!ok || id <= 0)
            continue;
        const QString canonical = QString::number(id);
        if (!BlockedPTRs.contains(canonical))
            BlockedPTRs.add(canonical);
    }
    InboxSlots = QString(MaxInboxes, QLatin1Char('0'));
    EarningsSlots = QString(MaxEarnings, QLatin1Char('0'));
    InboxQueue.clear();
    EarningsQueue.clear();
}

void Tdm::WriteSettings()
{
    if (!SettingsFile)
        return;
    IniFile &ini = *SettingsFile;
    const QList<HeldSetting> &list = heldSettings();
    QVariantList now;
    for (const HeldSetting &h : list)
        now << h.now(*this);
    // A value changed here, or one the file lacks; one read and kept stays as it stands (a
    // value brought into range included).
    for (int i = 0; i < list.size(); ++i)
        if (now.at(i) != m_settingsRead.value(i) || !ini.valueExists(list.at(i).section, list.at(i).key))
            list.at(i).write(ini, now.at(i));
    m_settingsRead = now;
}

void Tdm::UpdateSettingsFile()
{
    if (!SettingsFile)
        return;
    QString error;
    if (!SettingsFile->updateFile(&error))
        throw std::runtime_error(error.toStdString());
}

void Tdm::SaveSettings()
{
    WriteSettings();
    UpdateSettingsFile();
}

// ---------------------------------------------------------------------------------------------

void Tdm::SetNewPtrDefaults()
{
    DbTable &t = *PTRS;
    t.setValue(QStringLiteral("ACT"), QStringLiteral("Y"));
    t.setValue(QStringLiteral("URL_ADDON"), QStringLiteral("/scripts/runner.php?"));
    t.setValue(QStringLiteral("INBOX_PATTERN"), QStringLiteral("/scripts/runner.php?im="));
    t.setValue(QStringLiteral("PTC_PATTERN"), QStringLiteral("/scripts/runner.php?pa="));
    t.setValue(QStringLiteral("MEMBER_URL_ADDON"), QStringLiteral("/pages/enter.php?"));
    t.setValue(QStringLiteral("INBOX_URL"), QStringLiteral("/pages/inbox.php"));
    t.setValue(QStringLiteral("PTC_URL"), QStringLiteral("/pages/ptc.php"));
    t.setValue(QStringLiteral("REFERAL_LINK"), QStringLiteral("/pages/index.php?refid="));
    t.setValue(QStringLiteral("CASH"), QStringLiteral("Y"));
    t.setValue(QStringLiteral("DOTWWW"), QStringLiteral("Y"));
    t.setValue(QStringLiteral("INBOX"), QStringLiteral("N"));
    t.setValue(QStringLiteral("POINTS"), QStringLiteral("N"));
    t.setValue(QStringLiteral("PTCS"), QStringLiteral("N"));
    t.setValue(QStringLiteral("KEEPMAILS"), QStringLiteral("Y"));
    for (const char *f : {"DIRECT_EARNING", "DIRECT_POINTS", "DOWNLINE_POINTS", "DOWNLINE_EARNING", "CASH_CREDITS",
                          "CASH_DEBITS", "POINT_CREDITS", "POINT_DEBITS"})
        t.setValue(QString::fromLatin1(f), 0.0);
    t.setValue(QStringLiteral("MULTI"), QStringLiteral("N"));
    t.setValue(QStringLiteral("UNIQUE"), QStringLiteral("Y"));
}

void Tdm::GetMailInfo(int MailId, QString &PtrName, QString &LinkBase, QString &Body)
{
    const QVector<QVariant> info = adHocQuery(
        QStringLiteral("SELECT p.NAME,p.RUNNER_WWW || URL_ADDON,p.id from PTRS p ,RECEIVED_MAIL r where r.ID=:i1"
                       " AND R.ID_PTR=P.ID"),
        {MailId});
    PtrName = info.value(0).toString();
    LinkBase = info.value(1).toString();
    const QVector<QVariant> body = adHocQuery(QStringLiteral("SELECT BODY from RECEIVED_MAIL where ID=:i1"), {MailId});
    Body = body.value(0).toString();
}

int Tdm::GetClickPtrId(int ClickId)
{
    const QVector<QVariant> r = adHocQuery(QStringLiteral("SELECT id_ptr from Clicks where ID=:i1"), {ClickId});
    return r.isEmpty() ? -1 : r[0].toInt();
}

QChar Tdm::GetUrlState(const QString &Url)
{
    // A link too long for the column is in no row; comparing it would fail on its length.
    if (Url.toUcs4().size() > urlWidth())
        return QLatin1Char('-');
    const QVector<QVariant> r = adHocQuery(QStringLiteral("SELECT A from Clicks where URL=:u"), {Url});
    const QString a = r.value(0).toString();
    return a.isEmpty() ? QLatin1Char('-') : a[0];
}

int Tdm::CountWaitingPtrs()
{
    // The same count as "count(distinct(id_ptr)) ... where a='W'", from the waiting counts kept per
    // program instead of the waiting links: the idle tick asks for it each second.
    const QVector<QVariant> r = adHocQuery(QStringLiteral("select count(*) from waiting_links where n>0"));
    return r.isEmpty() ? -1 : r[0].toInt();
}

void Tdm::CommitAndRefresh()
{
    if (IBTransaction1->isActive())
        IBTransaction1->commit();
    if (!IBDatabase1->isOpen())
        IBDatabase1->open();
    IBTransaction1->start();
    ToGoUrls->close();
    ToGoUrls->open();
}

void Tdm::SetClickState(int ClickId, QChar State, bool CommitFirst)
{
    if (CommitFirst)
        CommitAndRefresh();
    adHocExec(QStringLiteral("UPDATE CLICKS set a=:s1 where id=:i1"), {QString(State), ClickId});
    if (State == QLatin1Char('W') || State == QLatin1Char('D')) {
        const QVector<QVariant> r =
            adHocQuery(QStringLiteral("SELECT id_mail,URL FROM CLICKS WHERE id=:i1"), {ClickId});
        if (!r.isEmpty()) // a link that does not exist decides no mail
            CheckedMails.add(QStringLiteral("%1").arg(r[0].toInt(), 10, 10, QLatin1Char('0')));
    }
}

void Tdm::DeleteReceivedMail(int MailId)
{
    adHocExec(QStringLiteral("DELETE FROM RECEIVED_MAIL where id=:i1"), {MailId});
}

void Tdm::AddEmailAddress(int PtrId, const QString &Email)
{
    const QString address = mailtext::senderAddress(Email);
    if (address.isEmpty())
        throw std::invalid_argument(std::string(mailtext::EmptySenderText.data(), mailtext::EmptySenderText.size()));
    adHocExec(QStringLiteral("INSERT INTO EMAILS(ID_PTR,EMAIL) VALUES (:i1,:s1)"), {PtrId, address});
    CommitAndRefresh();
}

void Tdm::ResetMailClicks(int MailId)
{
    adHocExec(QStringLiteral("UPDATE CLICKS set a='N' where (a='W' or a='D')and id_mail=:i1"), {MailId});
}

// ---------------------------------------------------------------------------------------------

DbStatement &Tdm::ownStatement(std::unique_ptr<DbStatement> &st, const QString &sql)
{
    if (!st) {
        st = std::make_unique<DbStatement>(IBDatabase1, IBTransaction1);
        st->setSql(sql);
    }
    st->close();
    return *st;
}

int Tdm::urlWidth()
{
    ensureTransaction();
    if (m_urlWidthGeneration != IBDatabase1->generation()) {
        DbStatement st(IBDatabase1, IBTransaction1);
        m_urlWidth = urlColumnWidth(st);
        m_urlWidthGeneration = IBDatabase1->generation();
    }
    return m_urlWidth;
}

QString Tdm::identityGenerator(const QString &table)
{
    DbStatement st(IBDatabase1, IBTransaction1);
    const QString name = st.selectOne(QStringLiteral("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$RELATION_FIELDS WHERE "
                                                     "RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = 'ID'"),
                                      {table})
                             .value(0)
                             .toString();
    if (name.isEmpty())
        throw DbError(QStringLiteral("%1.ID has no identity generator").arg(table));
    // The name comes from the engine's own tables; quoted as an identifier.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

qint64 Tdm::identityTop(const QString &table)
{
    ensureTransaction();
    DbStatement st(IBDatabase1, IBTransaction1);
    return st.selectOne(QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE").arg(identityGenerator(table)))
        .value(0)
        .toLongLong();
}

int Tdm::nextId(IdBlock &b)
{
    if (b.generation != IBDatabase1->generation() || b.rollbacks != IBTransaction1->rollbacks() || b.next >= b.end) {
        if (b.generation != IBDatabase1->generation())
            b.generator = identityGenerator(b.table);
        DbStatement st(IBDatabase1, IBTransaction1);
        const qint64 top =
            st.selectOne(QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE").arg(b.generator, QString::number(b.size)))
                .value(0)
                .toLongLong();
        b.next = top - b.size + 1;
        b.end = top + 1;
        b.generation = IBDatabase1->generation();
        b.rollbacks = IBTransaction1->rollbacks();
    }
    return int(b.next++);
}

void Tdm::InsertClick(int PtrId, const QString &Url, int MailId)
{
    ensureTransaction();
    const int id = nextId(m_clickIds);
    DbStatement &st = ownStatement(m_insertClick,
                                   QStringLiteral("INSERT INTO CLICKS(id,id_ptr,url,A,ID_MAIL) values (:i0,:i1,:s1,:s4,:I2)"));
    st.setParams({id, PtrId, Url, QStringLiteral("N"), MailId});
    st.execute();
}

bool Tdm::FindSenderProgram(const QString &Address, SenderProgram &Found)
{
    // Too long for the column: no program has it, and as a parameter it would raise.
    if (Address.toUcs4().size() > MaxEmailLength)
        return false;
    ensureTransaction();
    DbStatement &st = ownStatement(m_senderProgram,
                                   QStringLiteral("select p.id, p.name, p.runner_www, p.url_addon, p.\"UNIQUE\" from ptrs "
                                                  "p,emails e where e.email=:s and e.id_ptr=p.id"));
    st.setParams({Address});
    st.execute();
    bool found = st.fetch();
    if (found) {
        Found.id = st.value(0).toInt();
        Found.name = st.value(1).toString();
        Found.linkBase = st.value(2).toString() + st.value(3).toString();
        Found.uniqueOnly = st.value(4).toString().trimmed() == QLatin1String("Y");
        found = !st.fetch();
    }
    st.close();
    return found;
}

QHash<QString, Tdm::SenderProgram> Tdm::SenderPrograms()
{
    ensureTransaction();
    DbStatement st(IBDatabase1, IBTransaction1);
    st.setSql(QStringLiteral("select e.email, p.id, p.name, p.runner_www, p.url_addon, p.\"UNIQUE\" from ptrs p, "
                             "emails e where e.id_ptr=p.id"));
    st.setParams({});
    st.execute();
    QHash<QString, SenderProgram> found;
    QSet<QString> ambiguous;
    while (st.fetch()) {
        // The engine compares strings without their trailing blanks.
        QString address = st.value(0).toString();
        while (address.endsWith(QLatin1Char(' ')))
            address.chop(1);
        SenderProgram p;
        p.id = st.value(1).toInt();
        p.name = st.value(2).toString();
        p.linkBase = st.value(3).toString() + st.value(4).toString();
        p.uniqueOnly = st.value(5).toString().trimmed() == QLatin1String("Y");
        if (found.contains(address))
            ambiguous.insert(address);
        found.insert(address, p);
    }
    st.close();
    for (const QString &a : std::as_const(ambiguous))
        found.remove(a);
    return found;
}

bool Tdm::ClickExists(int PtrId, const QString &Url)
{
    ensureTransaction();
    DbStatement &st =
        ownStatement(m_clickExists, QStringLiteral("SELECT count(id) FROM CLICKS where id_ptr=:i1 and url=:s1"));
    st.setParams({PtrId, Url});
    st.execute();
    const bool found = st.fetch() && st.value(0).toLongLong() >= 1;
    st.close();
    return found;
}

int Tdm::StoreMail(int PtrId, const QString &Body, const QString &Subject, const QString &LinkBase, int &MailId,
                   bool UniqueOnly, const MessageIdentity *identity)
{
    ensureTransaction();
    const int width = urlWidth();
    DbSavepoint unit(IBTransaction1, QStringLiteral("STORE_MAIL"));
    const int id = nextId(m_mailIds);
    DbStatement &insert = ownStatement(
        m_insertMail, QStringLiteral("INSERT INTO RECEIVED_MAIL(id,id_ptr,body,subject,id_host,uidl,digest) "
                                     "values (:i0,:i1,:s1,:s2,:i3,:s3,:s4)"));
    insert.setParams({id, PtrId, Body, firstChars(Subject, MaxSubjectLength),
                      identity ? QVariant(identity->hostId) : QVariant(), identity ? QVariant(identity->uidl) : QVariant(),
                      identity ? QVariant(identity->digest) : QVariant()});
    insert.execute();
    MailId = id;
    int count = 0;
    for (const QString &url : mailtext::extractLinks(Body, LinkBase)) {
        // A link beyond the column's width would be stored broken; the mail keeps it in its text.
        if (url.toUcs4().size() > width)
            continue;
        if (UniqueOnly && ClickExists(PtrId, url))
            continue;
        InsertClick(PtrId, url, MailId);
        ++count;
    }
    unit.release();
    return count;
}

void Tdm::LoadCheatIdentifiers(const QString &FileName)
{
    CheatIdentifiers = mailtext::loadCheatIdentifiers(FileName);
}

bool Tdm::FindCheatIdentifier(const QString &Text, QString &Found)
{
    if (!m_cheatBuilt || m_cheatBuiltFrom != CheatIdentifiers) {
        m_cheat.setIdentifiers(CheatIdentifiers);
        m_cheatBuiltFrom = CheatIdentifiers;
        m_cheatBuilt = true;
    }
    if (CheatIdentifiers.isEmpty())
        return false;
    // Our own query: the settings window may be editing the ANTICHEAT dataset meanwhile.
    ensureTransaction();
    QStringList disregard;
    m_disregardQuery->close();
    m_disregardQuery->setSql(QStringLiteral("SELECT TXT FROM ANTICHEAT"));
    m_disregardQuery->setParams({});
    m_disregardQuery->execute();
    while (m_disregardQuery->fetch())
        disregard << m_disregardQuery->value(0).toString();
    m_disregardQuery->close();
    return m_cheat.find(Text, disregard, &Found);
}
