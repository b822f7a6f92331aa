#include "protocol/inbox.h"
#include "protocol/earnings.h"
#include "protocol/resultfile.h"
#include "protocol/showntext.h"

#include <QDir>
#include <QFile>
#include <limits>
#include <sys/xattr.h>

namespace ptr {

namespace {

// The longest file name the usual Linux file systems take, in bytes.
constexpr int kMaxNameBytes = 255;

QChar replacement(QChar c)
{
    switch (c.unicode()) {
    case u'`': case u';': case u'"': case u'\'': case u':': case u'\\': case u'|': case u'/':
    case u'<': case u'>':
        return QLatin1Char('-');
    case u'*':
        return QLatin1Char('.');
    case u'?':
        return QLatin1Char('_');
    default:
        // Control characters would make names that tools and the import stumble over.
        if (c.category() == QChar::Other_Control)
            return QLatin1Char('-');
        return isBidiControl(c.unicode()) ? QLatin1Char(' ') : c;
    }
}

int utf8Length(char32_t ucs)
{
    return ucs < 0x80 ? 1 : ucs < 0x800 ? 2 : ucs < 0x10000 ? 3 : 4;
}

} // namespace

QString inboxFileName(int ptrId, int n, const QString &text)
{
    const QString prefix = QString::number(ptrId) + QLatin1Char('.') + QString::number(n) + QLatin1Char('.');
    const QString suffix = QStringLiteral(".ptr");
    int budget = kMaxNameBytes - int(prefix.toUtf8().size()) - int(suffix.size());

    QString cleaned;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        QString piece;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            piece = text.mid(i, 2);
            ++i;
        } else if (c.isSurrogate()) {
            piece = QStringLiteral("-"); // a lone half of a pair has no UTF-8 form
        } else {
            piece = replacement(c);
        }
        const int bytes = utf8Length(piece.toUcs4().value(0));
        if (bytes > budget)
            break;
        budget -= bytes;
        cleaned += piece;
    }
    return prefix + cleaned + suffix;
}

QString writeInboxMessage(const QString &inboxFolder, int ptrId, int n, const QString &text,
                          const QByteArray &body, QString *error, const QString &origin)
{
    const QDir dir(inboxFolder);
    QString finalPath;
    const bool ok = detail::writeThenPlace(
        inboxFolder, body,
        [&](const QString &temp, QString *err) {
            if (!origin.isEmpty()) {
                // Without it the import knows the message by its content alone.
                const QByteArray value = origin.toUtf8();
                ::setxattr(QFile::encodeName(temp).constData(), kInboxOriginAttribute, value.constData(),
                           size_t(value.size()), 0);
            }
            // A file of the same name may still wait for import (an earlier run of this
            // program's inbox): keep it and take the next free number.
            for (qint64 k = n; k <= std::numeric_limits<int>::max(); ++k) {
                const QString candidate = dir.filePath(inboxFileName(ptrId, int(k), text));
                switch (detail::renameNoReplace(temp, candidate, err)) {
                case detail::PlaceResult::Done:
                    finalPath = candidate;
                    return true;
                case detail::PlaceResult::Exists:
                    continue;
                case detail::PlaceResult::Failed:
                    return false;
                }
            }
            if (err)
                *err = QStringLiteral("No free inbox file name");
            return false;
        },
        error);
    return ok ? finalPath : QString();
}

QString inboxMessageOrigin(int fd)
{
    // An address longer than this is no address a link pattern found.
    char value[8192];
    const ssize_t size = ::fgetxattr(fd, kInboxOriginAttribute, value, sizeof value);
    return size > 0 ? QString::fromUtf8(value, size) : QString();
}

std::optional<InboxFileInfo> parseInboxFileName(const QString &fileName)
{
    if (isTemporaryResultName(fileName) || !fileName.endsWith(QStringLiteral(".ptr")))
        return std::nullopt;
    qsizetype i = 0;
    qint64 id = 0;
    while (i < fileName.size() && fileName[i] >= QLatin1Char('0') && fileName[i] <= QLatin1Char('9')) {
        id = id * 10 + (fileName[i].unicode() - u'0');
        if (id > std::numeric_limits<int>::max())
            return std::nullopt;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    // The subject follows the second dot of the name.
    const qsizetype first = fileName.indexOf(QLatin1Char('.'), i);
    const qsizetype dot = first < 0 ? -1 : fileName.indexOf(QLatin1Char('.'), first + 1);
    if (dot < 0)
        return std::nullopt;
    const qsizetype subjectLength = fileName.size() - 4 - (dot + 1);
    if (subjectLength < 0)
        return std::nullopt;
    return InboxFileInfo{int(id), fileName.mid(dot + 1, subjectLength)};
}

} // namespace ptr
