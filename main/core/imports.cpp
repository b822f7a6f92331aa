/*
 * Brings files that a downloader leaves in folders into the database: inbox pages become stored
 * mails with their links, and earnings reports update the programs' figures. filesOf lists a
 * folder's regular, UTF-8-named files in name order, and readRegularFile reads one without
 * following a link. importInbox makes each file one unit under a savepoint: the mail, its links
 * and a row in INBOX_DIGESTS are committed together, so a page downloaded again is known by its
 * digest and deleted. importEarnings puts all figures under one savepoint and deletes reports only
 * after its single commit. Both work in the data module's shared transaction, which
 * ensureTransaction opens when needed.
 */
#include "main/core/imports.h"

#include "main/core/mailtext.h"
#include "platform/errortext.h"
#include "protocol/earnings.h"
#include "protocol/inbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imports {

namespace {

// Runs an optional Events hook only when it is set, since any of them may be empty.
void call(const std::function<void()> &f)
{
    if (f)
        f();
}

// The TInteger carrying value, count and flag is allocated only when a Log handler exists, and it
// is handed to that handler.
void log(const Events &ev, const QString &text, int value, int count, bool flag, LogKind kind)
{
    if (ev.Log)
        ev.Log(text, new TInteger(value, count, flag), kind);
}

// A Note line has value, count and flag zeroed; the view then moves to the last line.
void note(const Events &ev, const QString &text)
{
    log(ev, text, 0, 0, false, LogKind::Note);
    call(ev.SelectLast);
}

/// The visible files of a folder in name order, as the imports walk them; what they must leave
/// alone (links, other non-regular files, names that are not UTF-8) is told once a run, by name.
QStringList filesOf(const QString &folder, const Events *ev = nullptr)
{
    // Kept for the whole run and keyed by the raw path bytes, because a name that is not UTF-8
    // cannot be decoded; each left-alone file is therefore noted once per run.
    static QSet<QByteArray> told;
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return names;
    // readdir gives no order, so the names are sorted before they are returned.
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        // Names starting with a dot are skipped, which also covers "." and "..".
        if (raw.startsWith('.'))
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link show up as a link rather than as its target; folders
        // and entries that cannot be examined are skipped without a note.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A stateless decoder, made anew for each name, keeps an error in one name from carrying
        // into the next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = utf8.decode(raw);
        QString problem;
        if (utf8.hasError())
            problem = QStringLiteral("its name is not UTF-8");
        else if (S_ISLNK(st.st_mode))
            problem = QStringLiteral("a link");
        else if (!S_ISREG(st.st_mode))
            problem = QStringLiteral("not an ordinary file");
        if (problem.isEmpty()) {
            names << name;
        } else if (ev && !told.contains(path + '/' + raw)) {
            told.insert(path + '/' + raw);
            // Control characters in the name must not break the log line.
            QString shown = name;
            for (QChar &c : shown)
                if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                    c = QLatin1Char(' ');
            note(*ev, QStringLiteral("%1/%2 left alone: %3").arg(QFileInfo(folder).fileName(), shown, problem));
        }
    }
    ::closedir(dir);
    // QString ordering compares UTF-16 code units, so "B.ptr" sorts before "a.ptr".
    std::sort(names.begin(), names.end());
    return names;
}

/// The bytes of a regular file, never through a link; nullopt when it cannot be read. *origin (when
/// given) gets the address an inbox message file was downloaded from.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize, qint64 *size,
                                          QString *origin = nullptr)
{
    // O_NOFOLLOW refuses a link as the last path part, and O_NONBLOCK keeps a FIFO from blocking
    // the open. The fstat that follows checks this same descriptor, so the file checked is the
    // file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    *size = st.st_size;
    if (origin)
        *origin = ptr::inboxMessageOrigin(fd);
    // Too large gives an empty array, not nullopt; the caller tells the cases apart by *size. With
    // maxSize 1000 and a 1500-byte file, the result is empty and size is 1500.
    if (st.st_size > maxSize) {
        ::close(fd);
        return QByteArray();
    }
    QFile file;
    // With AutoCloseHandle, QFile owns fd once the open succeeds; on failure the descriptor is
    // closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

// The match ignores case, so "X.PTR" counts as a .ptr file.
bool anyEndsWith(const QStringList &names, const QLatin1String &ext)
{
    for (const QString &n : names)
        if (n.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

// Reopens a closed connection before making sure the shared transaction is active.
void ensureTransaction(Tdm &d)
{
    if (!d.IBDatabase1->isOpen())
        d.IBDatabase1->open();
    d.IBTransaction1->ensureActive();
}

/// Commits; on failure undoes the unit, so the next commit cannot carry half of it, and raises.
void commitUnit(Tdm &d, const QString &savepoint)
{
    try {
        d.CommitAndRefresh();
    } catch (...) {
        // When the failed commit has already ended the transaction, there is nothing left to roll
        // back.
        if (d.IBTransaction1->isActive()) {
            try {
                d.IBTransaction1->rollbackToSavepoint(savepoint);
            } catch (const std::exception &) {
                // the connection is gone: nothing of the unit is kept either
            }
        }
        // The commit's own error is raised, not any error from the rollback.
        throw;
    }
}

// The characters 0x80 to 0x9F of Windows-1252; the rest are those of Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// Strict UTF-8 is tried first. On any error each byte stands for one character: 0x80 to 0x9F go
// through Cp1252High, so 0x85 becomes Cp1252High[5], and every other byte becomes the code point
// of the same value, so 0xE9 becomes U+00E9.
QString decodePage(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(Cp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

// Both entities are removed outright, not replaced by a character. Any line-end style splits the
// page. For "a\nb\n" the result is the two header lines, then "a" and "b", each ending in CRLF.
QString inboxMailText(const QString &page)
{
    QString text = page;
    text.remove(QStringLiteral("&nbsp;"), Qt::CaseSensitive);
    text.remove(QStringLiteral("&quot;"), Qt::CaseSensitive);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // A last line end closes the last line; it does not open another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines.prepend(QStringLiteral("-* end of header *-"));
    lines.prepend(QStringLiteral("Download from web site inbox"));
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

// The 't' (time zone) is removed from the long format, and the spaces it leaves at the ends are
// trimmed.
QString timeOfDay()
{
    const QLocale l = QLocale::system();
    QString format = l.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return l.toString(QTime::currentTime(), format.trimmed());
}

// NUL bytes separate the fields, so the origin "ab" with text "c" hashes differently from "a" with
// "bc". Links come from the same body StoreMail receives, so pages whose readable text and links
// match give one digest. The first 32 hex characters (128 bits) are kept.
QString inboxDigest(const QString &origin, const QString &page, const QString &linkBase)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const QByteArrayView nul("\0", 1);
    // A word of its own first: no text of this kind can give an old digest.
    h.addData(QByteArrayView("read text and paid links"));
    h.addData(nul);
    h.addData(origin.toUtf8());
    h.addData(nul);
    h.addData(mailtext::readableText(page).toUtf8());
    for (const QString &link : mailtext::extractLinks(inboxMailText(page), linkBase)) {
        h.addData(nul);
        h.addData(link.toUtf8());
    }
    return QString::fromLatin1(h.result().toHex().left(32));
}

// The second digest importInbox checks: the subject and the file's raw bytes.
QString legacyInboxDigest(const QString &subject, const QByteArray &bytes)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(subject.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(bytes);
    return QString::fromLatin1(h.result().toHex().left(32));
}

// Returns -1 when the folder has no .ptr file; otherwise the count of every listed file, skipped
// ones included.
int importInbox(Tdm &d, const QString &inboxFolder, const QString &cheatFile, const Events &ev)
{
    const QStringList files = filesOf(inboxFolder, &ev);
    if (!anyEndsWith(files, QLatin1String(".ptr")))
        return -1;
    note(ev, timeOfDay() + QStringLiteral(" - Import downloaded"));
    const QDir dir(inboxFolder);
    const QString unit = QStringLiteral("IMPORT_FILE");
    const auto reached = [&ev](const char *point) {
        if (ev.Reached)
            ev.Reached(point);
    };
    int counter = 0;
    for (const QString &name : files) {
        call(ev.Pump);
        ++counter;
        const auto info = ptr::parseInboxFileName(name);
        if (!info)
            continue; // not one of ours, or still being written: it stays
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!QFileInfo::exists(path))
            continue; // taken by an import that ran while messages were handled
        try {
            ensureTransaction(d);
            d.idPTR->close();
            d.idPTR->setParams({info->ptrId});
            d.idPTR->open();
            // Only a program ID matching exactly one row is imported; any other file is logged by
            // its subject and deleted.
            if (d.idPTR->recordCount() == 1) {
                qint64 size = 0;
                QString origin;
                const std::optional<QByteArray> bytes = readRegularFile(path, MaxInboxFileSize, &size, &origin);
                // A file that cannot be read (gone, a link, not a regular file) stays, without a
                // line.
                if (!bytes) {
                    d.idPTR->close();
                    continue;
                }
                // A file that is too large stays and is noted together with its size.
                if (size > MaxInboxFileSize) {
                    d.idPTR->close();
                    note(ev, QStringLiteral("%1: too large to import (%2 bytes)").arg(name).arg(size));
                    continue;
                }
                const QString page = decodePage(*bytes);
                const QString body = inboxMailText(page);
                const QString ptrName = d.idPTR->value(QStringLiteral("NAME")).toString();
                const QString linkBase = d.idPTR->value(QStringLiteral("RUNNER_WWW")).toString()
                                         + d.idPTR->value(QStringLiteral("URL_ADDON")).toString();
                // Trimmed, so a padded "Y" still counts.
                const bool unique = d.idPTR->value(QStringLiteral("UNIQUE")).toString().trimmed() == QLatin1String("Y");
                d.idPTR->close();
                const QString digest = inboxDigest(origin, page, linkBase);
                DbStatement guard(d.IBDatabase1, d.IBTransaction1);
                // Either digest form stored for this program marks the page as stored before.
                const bool storedBefore =
                    !guard
                         .selectOne(QStringLiteral("SELECT 1 FROM INBOX_DIGESTS WHERE ID_PTR = ? AND DIGEST IN (?, ?)"),
                                    {info->ptrId, digest, legacyInboxDigest(info->subject, *bytes)})
                         .isEmpty();
                if (storedBefore) {
                    guard.close();
                    // A file already gone counts as deleted.
                    if (QFile::remove(path) || !QFile::exists(path))
                        note(ev, ptrName + QStringLiteral(" | ") + info->subject
                                     + QStringLiteral(" - stored before, file deleted"));
                    else
                        note(ev, QStringLiteral("%1 stored before but not deleted: %2").arg(name, file.errorString()));
                    continue;
                }
                int mailId = 0;
                int links = 0;
                bool cheat = false;
                // The mail, its links, the file's digest and the commit are one unit: a refused
                // file leaves nothing, and a stored one is known by its digest from the commit on.
                d.IBTransaction1->savepoint(unit);
                try {
                    links = d.StoreMail(info->ptrId, body, info->subject, linkBase, mailId, unique);
                    guard.setSql(QStringLiteral("INSERT INTO INBOX_DIGESTS (ID_PTR, DIGEST) VALUES (?, ?)"));
                    guard.setParams({info->ptrId, digest});
                    guard.execute();
                    guard.close();
                    d.LoadCheatIdentifiers(cheatFile);
                    QString found;
                    cheat = d.FindCheatIdentifier(body + info->subject, found);
                } catch (...) {
                    guard.close();
                    d.IBTransaction1->rollbackToSavepoint(unit);
                    throw;
                }
                // Passes progress points to ev.Reached when that hook is set.
                reached("stored");
                commitUnit(d, unit);
                reached("committed");
                log(ev, ptrName + QStringLiteral(" | ") + info->subject, mailId, links, cheat, LogKind::Mail);
            } else {
                d.idPTR->close();
                // A subject is no sender address: the line is drawn as an unmatched one but links nowhere.
                log(ev, info->subject, -1, -1, false, LogKind::Note);
                // The commit here also ends the read done by idPTR.
                d.CommitAndRefresh();
            }
            call(ev.SelectLast);
        } catch (...) {
            note(ev, QStringLiteral("%1 not imported: %2").arg(name, errorText(std::current_exception())));
            continue;
        }
        // Deletion comes after the commit. A committed file that cannot be deleted is recognised
        // by its digest next time.
        if (!QFile::remove(path) && QFile::exists(path))
            note(ev, QStringLiteral("%1 imported but not deleted: %2").arg(name, file.errorString()));
        else
            reached("deleted");
    }
    note(ev, timeOfDay() + QStringLiteral(" - Inbox messages:") + QString::number(counter));
    return counter;
}

// Deletes the digest rows of the given programs, except for a program that still has a file
// waiting in the inbox folder. Returns the IDs dropped and commits only when there is at least
// one.
QList<int> dropInboxDigests(Tdm &d, const QString &inboxFolder, const QList<int> &programs)
{
    QSet<int> waiting;
    for (const QString &name : filesOf(inboxFolder))
        if (const auto info = ptr::parseInboxFileName(name))
            waiting.insert(info->ptrId);
    QList<int> dropped;
    ensureTransaction(d);
    DbStatement drop(d.IBDatabase1, d.IBTransaction1);
    drop.setSql(QStringLiteral("DELETE FROM INBOX_DIGESTS WHERE ID_PTR = ?"));
    for (const int id : programs) {
        if (waiting.contains(id))
            continue; // a stored file may wait for its deletion
        drop.setParams({id});
        drop.execute();
        drop.close();
        dropped << id;
    }
    if (!dropped.isEmpty())
        d.CommitAndRefresh();
    return dropped;
}

// Returns -1 when there is no .earn file, 0 when the commit fails, and otherwise the number of
// reports taken.
int importEarnings(Tdm &d, const QString &earningsFolder, const Events &ev)
{
    const QStringList files = filesOf(earningsFolder, &ev);
    if (!anyEndsWith(files, QLatin1String(".earn")))
        return -1;
    note(ev, timeOfDay() + QStringLiteral(" - Downloaded earnings-table"));
    const QDir dir(earningsFolder);
    ensureTransaction(d);
    DbStatement find(d.IBDatabase1, d.IBTransaction1);
    DbStatement update(d.IBDatabase1, d.IBTransaction1);
    update.setSql(QStringLiteral(
        "UPDATE PTRS SET DIRECT_EARNING = ?, DOWNLINE_EARNING = ?, CASH_CREDITS = ?, CASH_DEBITS = ?, "
        "DIRECT_POINTS = ?, DOWNLINE_POINTS = ?, POINT_CREDITS = ?, POINT_DEBITS = ? WHERE ID = ?"));
    const QString unit = QStringLiteral("IMPORT_EARNINGS");
    const QString all = QStringLiteral("IMPORT_EARNINGS_ALL");
    // The figures go in together or not at all: a later commit must not carry them without
    // their reports' deletion being due.
    d.IBTransaction1->savepoint(all);
    QStringList taken;
    for (const QString &name : files) {
        const auto id = ptr::earningsReportId(name);
        if (!id)
            continue;
        const auto figures = ptr::readEarningsReport(dir.filePath(name));
        if (!figures)
            continue; // unfinished or damaged: it stays, without a line
        try {
            const QVector<QVariant> row =
                find.selectOne(QStringLiteral("SELECT NAME FROM PTRS WHERE ID = ?"), {*id});
            // A report naming no program is still taken, and so deleted after the commit, without
            // a line.
            if (!row.isEmpty()) {
                // Each file's update runs under its own savepoint, released once the update has
                // executed.
                DbSavepoint sp(d.IBTransaction1, unit);
                QVariantList params;
                // Figures are whole numbers of ten-thousandths, so 12345 is stored as 1.2345.
                for (const qint64 f : *figures)
                    params << double(f) / 10000.0;
                // The ID goes last, to match WHERE ID = ?.
                params << *id;
                update.close();
                update.setParams(params);
                update.execute();
                update.close();
                sp.release();
                log(ev, row.value(0).toString(), 0, 0, false, LogKind::Note);
                call(ev.SelectLast);
            }
            taken << name;
        } catch (...) {
            note(ev, QStringLiteral("%1 not imported: %2").arg(name, errorText(std::current_exception())));
        }
    }
    find.close();
    update.close();
    // One commit covers every file. If it fails, everything rolls back to the outer savepoint and
    // no report is deleted.
    try {
        d.CommitAndRefresh();
    } catch (...) {
        // The figures are not kept: their reports stay for the next import.
        if (d.IBTransaction1->isActive()) {
            try {
                d.IBTransaction1->rollbackToSavepoint(all);
            } catch (const std::exception &) {
                // the connection is gone: nothing is kept either
            }
        }
        note(ev, QStringLiteral("Earnings not stored: %1").arg(errorText(std::current_exception())));
        return 0;
    }
    // Reports are removed only once their figures are committed.
    for (const QString &name : std::as_const(taken))
        QFile::remove(dir.filePath(name));
    return int(taken.size());
}

// Creates the folder if needed and deletes each file named "<digits>.txt" whose number is no
// program's ID or does not fit a qint64. "7.txt" stays while program 7 exists, and
// "99999999999999999999.txt" is always removed. Files with other names are left alone.
void cleanEarningsFolder(Tdm &d, const QString &earningsFolder)
{
    QDir().mkpath(earningsFolder);
    ensureTransaction(d);
    QSet<qint64> ids;
    {
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        st.setSql(QStringLiteral("SELECT ID FROM PTRS"));
        st.execute();
        while (st.fetch())
            ids.insert(st.value(0).toLongLong());
        st.close();
    }
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.txt$"));
    const QDir dir(earningsFolder);
    for (const QString &name : filesOf(earningsFolder)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qint64 id = m.captured(1).toLongLong(&ok);
        if (!ok || !ids.contains(id))
            QFile::remove(dir.filePath(name));
    }
}

} // namespace imports
