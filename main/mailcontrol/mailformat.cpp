/*
 * Turns message bytes into text (UTF-8 where the bytes are valid, else Windows-1252), reads and
 * unfolds header fields, decodes RFC 2047 encoded words, picks the addr-spec out of an address
 * field, checks bare addresses, derives a reply's sender address and builds an outgoing plain-text
 * message. The helpers in the anonymous namespace feed the public functions: decodeCharset and
 * decodeQ serve decodeWords, while isAscii, encodeWords and oneLine serve buildMessage. No state
 * lives between calls beyond the static pattern in decodeWords.
 */
#include "mailformat.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTimeZone>

namespace mailformat {

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte becomes exactly one QChar, so the result is as long as the input. Bytes below 0x80 and
// from 0xA0 on equal their Latin-1 code points, and only 0x80..0x9F go through the table.
QString decodeCp1252(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        s.append(b >= 0x80 && b < 0xA0 ? QChar(Cp1252High[b - 0x80]) : QChar(b));
    }
    return s;
}

// Latin-1 and ASCII labels are read as Windows-1252. Other labels go through QStringDecoder, and
// an unknown label or a decode error falls back to decodeText, as UTF-8 does directly.
QString decodeCharset(const QByteArray &bytes, QByteArray charset)
{
    charset = charset.toLower();
    // For example, "utf-8*en" becomes "utf-8".
    if (const int star = charset.indexOf('*'); star >= 0) // RFC 2231 language suffix
        charset.truncate(star);
    if (charset == "iso-8859-1" || charset == "windows-1252" || charset == "us-ascii"
        || charset == "latin1" || charset == "cp1252")
        return decodeCp1252(bytes);
    if (charset != "utf-8" && charset != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString s = decoder.decode(bytes);
            if (!decoder.hasError())
                return s;
        }
    }
    return decodeText(bytes);
}

// In Q encoding "_" is a blank and "=" starts two hex digits; a "=" without valid digits after it
// stays as it is. For example, "a_b=3Dc" gives "a b=c".
QByteArray decodeQ(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Only printable ASCII and tab pass; CR, LF, DEL and other controls fail, and an empty string
// passes.
bool isAscii(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != u'\t'))
            return false;
    return true;
}

// Encoded words of at most 45 UTF-8 bytes each, never splitting a character.
QByteArray encodeWords(const QString &text)
{
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, so a character outside the BMP keeps its four UTF-8
        // bytes in one chunk.
        qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray ch = text.mid(i, len).toUtf8();
        i += len - 1;
        // 45 bytes become 60 base64 characters, and with "=?UTF-8?B?" and "?=" the word has 72
        // characters, below RFC 2047's 75.
        if (chunk.size() + ch.size() > 45) {
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += ch;
    }
    // Empty text still yields one empty encoded word, so the subject field is never left without a
    // value.
    if (!chunk.isEmpty() || words.isEmpty())
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    return words.join("\r\n ");
}

// CR and LF become blanks, so a subject cannot begin another header line.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

// The whole buffer is judged at once: a single invalid UTF-8 sequence sends all of it through
// Windows-1252.
QString decodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    return utf8.hasError() ? decodeCp1252(bytes) : s;
}

QString headerField(const QByteArray &message, const QString &name)
{
    // The header ends at the first empty line; lines that begin with a blank continue the field.
    const QByteArray key = name.toLatin1().toLower() + ':';
    QByteArray value;
    bool inField = false;
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        if (end < 0)
            end = message.size();
        QByteArray line = message.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // The first empty line ends the header, so the body is never searched.
        if (line.isEmpty())
            break;
        // A continuation line is joined without its line break and keeps its leading blank;
        // continuations of other fields are skipped.
        if (line[0] == ' ' || line[0] == '\t') {
            if (inField)
                value += line;
            continue;
        }
        // Only the first matching field is read, so the next field line ends the search.
        if (inField)
            break;
        // The name must be followed directly by ":", so "Subject :" does not match. For example,
        // "From: a\r\n b" gives " a b", which is trimmed to "a b".
        if (line.size() >= key.size() && line.left(key.size()).toLower() == key) {
            value = line.mid(key.size());
            inField = true;
        }
    }
    return decodeText(value).trimmed();
}

QString decodeWords(const QString &value)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
    QString out;
    QByteArray pendingBytes, pendingCharset;
    auto flush = [&] {
        if (!pendingCharset.isEmpty())
            out += decodeCharset(pendingBytes, pendingCharset);
        pendingBytes.clear();
        pendingCharset.clear();
    };
    qsizetype last = 0;
    auto it = word.globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = value.mid(last, m.capturedStart() - last);
        // Two encoded words are adjacent when only white space lies between them; that space is
        // dropped. The check on last keeps leading text from counting.
        const bool adjacent = last > 0 && !pendingCharset.isEmpty() && between.trimmed().isEmpty();
        const QByteArray charset = m.captured(1).toLatin1().toLower();
        const QByteArray text = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).toUpper() == QLatin1String("B")
                                     ? QByteArray::fromBase64(text)
                                     : decodeQ(text);
        // For example, "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A4?=" collects the bytes C3 A4 and decodes them
        // together as "ä".
        if (!adjacent) {
            flush();
            out += between;
        } else if (charset != pendingCharset) {
            flush();
        }
        // Bytes of one charset are joined first, so a character split over two words survives.
        pendingCharset = charset;
        pendingBytes += bytes;
        last = m.capturedEnd();
    }
    flush();
    out += value.mid(last);
    return out;
}

QString addressOf(const QString &value)
{
    QString bare;
    bool quoted = false;
    int comment = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted || comment) {
            if (c == u'\\')
                ++i;
            else if (quoted && c == u'"')
                quoted = false;
            else if (comment && c == u'(')
                ++comment;
            else if (comment && c == u')')
                --comment;
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            comment = 1;
        } else if (c == u'<') {
            const qsizetype close = value.indexOf(u'>', i + 1);
            return value.mid(i + 1, close < 0 ? -1 : close - i - 1).trimmed();
        } else if (c == u',') {
            break;
        } else {
            bare += c;
        }
    }
    return bare.simplified().remove(u' ');
}

bool isPlainAddress(const QString &address)
{
    const qsizetype at = address.indexOf(u'@');
    // An empty string fails here, because indexOf gives -1.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || QStringView(u"<>()[],;:\"\\").contains(c))
            return false;
    }
    return true;
}

QString senderAddress(const QString &userName, const QString &host)
{
    if (userName.contains(u'@'))
        return userName;
    const qsizetype dot = host.indexOf(u'.');
    return userName + u'@' + (dot < 0 ? host : host.mid(dot + 1, 1000));
}

QByteArray buildMessage(const QString &from, const QString &to, const QString &cc,
                        const QString &subject, const QString &body, const QDateTime &date)
{
    const QString subjectLine = oneLine(subject);
    QByteArray m;
    // The C locale keeps the day and month names in English, as RFC 5322 requires.
    m += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1();
    // The offset is in minutes: 7200 seconds gives 120 and "+0200", and -5400 seconds gives
    // "-0130".
    const int offset = date.offsetFromUtc() / 60;
    // The sign goes in as a character: QString::arg of a char16_t formats its code as a number.
    m += (offset < 0 ? '-' : '+')
         + QStringLiteral("%1%2\r\n")
               .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'))
               .toLatin1();
    m += "From: " + from.toLatin1() + "\r\n";
    m += "To: " + to.toLatin1() + "\r\n";
    if (!cc.isEmpty())
        m += "Cc: " + cc.toLatin1() + "\r\n";
    // Even an ASCII subject of 900 characters or more is encoded, which keeps the line under the
    // 998-character limit.
    m += "Subject: "
         + (isAscii(subjectLine) && subjectLine.size() < 900 ? subjectLine.toLatin1()
                                                             : encodeWords(subjectLine))
         + "\r\n";
    // A sender without "@" makes indexOf return -1, so the whole sender serves as the domain.
    const QByteArray domain = from.mid(from.indexOf(u'@') + 1).toLatin1();
    m += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '.'
         + QByteArray::number(date.toMSecsSinceEpoch(), 16) + '@' + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";

    // Line ends are first normalised to LF and then rejoined with CR LF. A lone CR left over fails
    // isAscii and so sends the body as base64.
    QStringList lines = QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    bool plain = true;
    for (const QString &line : lines)
        plain = plain && line.size() <= 998 && isAscii(line);
    if (plain) {
        m += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        m += lines.join(QLatin1String("\r\n")).toLatin1();
    } else {
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray b64 = lines.join(QLatin1String("\r\n")).toUtf8().toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 76)
            m += b64.mid(i, 76) + "\r\n";
    }
    // The message always ends with CR LF, including after a body whose last line is empty.
    if (!m.endsWith("\r\n"))
        m += "\r\n";
    return m;
}

} // namespace mailformat
