#include "main/core/mailtext.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace mailtext {

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool isBlankOrControl(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || (u >= 0x7F && u <= 0x9F);
}

QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

bool isBlankLine(const QString &s)
{
    return std::all_of(s.begin(), s.end(), isBlankOrControl);
}

// CR LF, LF and CR each end a line; a break at the very end starts no further line.
template <typename F>
void forEachLine(QStringView text, F f)
{
    const qsizetype n = text.size();
    // The next CR and LF, each searched for again only once passed.
    qsizetype cr = -1, lf = -1;
    auto next = [&](qsizetype &at, char16_t c, qsizetype from) {
        if (at != n && at < from) {
            at = text.indexOf(QChar(c), from);
            if (at < 0)
                at = n;
        }
        return at;
    };
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = std::min(next(cr, u'\r', start), next(lf, u'\n', start));
        f(text.sliced(start, end - start));
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    forEachLine(text, [&](QStringView line) { lines << line.toString(); });
    return lines;
}

QString removeEntities(QString s)
{
    s.remove(QStringLiteral("&nbsp;"), Qt::CaseSensitive);
    s.remove(QStringLiteral("&quot;"), Qt::CaseSensitive);
    return s;
}

QString joinCrLf(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines)
        out += l + CrLf;
    return out;
}

// 'A'..'Z' and 'a'..'z' -> 0..25; every other code unit below 128 -> 26, the column in
// which the letter automaton stays where it is (code units from 128 up are looked up as 127).
struct LetterTable
{
    uint8_t index[128];
    constexpr LetterTable() : index{}
    {
        for (int i = 0; i < 128; ++i)
            index[i] = 26;
        for (int i = 0; i < 26; ++i) {
            index['A' + i] = uint8_t(i);
            index['a' + i] = uint8_t(i);
        }
    }
};
constexpr LetterTable Letters;

inline char16_t lowerUnit(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// The hidden-field search of RemoveHiddenTag in one pass over the '=' signs, without
// a lower-cased copy: `type="hidden"` first, else `type=hidden`, else `type='hidden'`.
qsizetype findHiddenType(QStringView s)
{
    static constexpr char16_t Type[] = u"type";
    static constexpr char16_t Hidden[] = u"hidden";
    auto matchesAt = [&](qsizetype at, const char16_t *word, qsizetype len) {
        if (at < 0 || at + len > s.size())
            return false;
        for (qsizetype k = 0; k < len; ++k) {
            if (lowerUnit(s[at + k].unicode()) != word[k])
                return false;
        }
        return true;
    };
    qsizetype bare = -1, single = -1;
    for (qsizetype eq = s.indexOf(QLatin1Char('=')); eq >= 0; eq = s.indexOf(QLatin1Char('='), eq + 1)) {
        const qsizetype p = eq - 4;
        if (!matchesAt(p, Type, 4))
            continue;
        const qsizetype after = eq + 1;
        if (after >= s.size())
            continue;
        const char16_t q = s[after].unicode();
        if (q == '"' || q == '\'') {
            if (matchesAt(after + 1, Hidden, 6) && after + 7 < s.size() && s[after + 7].unicode() == q) {
                if (q == '"')
                    return p;
                if (single < 0)
                    single = p;
            }
        } else if (bare < 0 && matchesAt(after, Hidden, 6)) {
            bare = p;
        }
    }
    return bare >= 0 ? bare : single;
}

// The span of the tag around a hidden-field match: from the nearest '<' before it to the
// nearest '>' at or after it. False when either is missing.
bool hiddenTagSpan(QStringView s, qsizetype p, qsizetype *from, qsizetype *len)
{
    if (p <= 0)
        return false;
    const qsizetype lt = s.left(p).lastIndexOf(QLatin1Char('<'));
    if (lt < 0)
        return false;
    const qsizetype gt = s.indexOf(QLatin1Char('>'), p);
    if (gt < 0)
        return false;
    *from = lt;
    *len = gt - lt + 1;
    return true;
}

} // namespace

namespace {

// Adds delta to every code unit in [first, first + 26): written over raw units so that
// the compiler can vectorise it; the cheat test runs it over every mail.
QString shiftRange(QStringView s, char16_t first, int delta)
{
    QString out(s.size(), Qt::Uninitialized);
    const char16_t *src = s.utf16();
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const char16_t u = src[i];
        dst[i] = char16_t(u - first) < 26 ? char16_t(u + delta) : u;
    }
    return out;
}

} // namespace

QString upperAZ(const QString &s)
{
    return shiftRange(s, u'a', -32);
}

QString lowerAZ(const QString &s)
{
    return shiftRange(s, u'A', 32);
}

QString senderAddress(const QString &s)
{
    return lowerAZ(s.trimmed());
}

QString composeAccountMail(const QString &message)
{
    const QStringList lines = splitLines(removeEntities(joinCrLf(splitLines(message))));
    QStringList out;
    bool marked = false;
    for (const QString &l : lines) {
        if (!isBlankLine(l))
            out << l;
        else if (!marked) {
            out << QString(MarkerLine);
            marked = true;
        }
    }
    return joinCrLf(out);
}

QString composeInboxMail(const QString &fileText)
{
    QStringList out{QString(InboxHeaderLine), QString(MarkerLine)};
    out += splitLines(removeEntities(fileText));
    return joinCrLf(out);
}

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The end of the tag that opens at `at` (one past its '>'), quoted attribute values passed
// over; the text's end when it is never closed.
qsizetype tagEnd(QStringView s, qsizetype at)
{
    QChar quote;
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return s.size();
}

// The character a reference at `at` (on its '&') stands for, and its length; a length of 0
// when it is none that is decoded (the '&' then stays as it is).
std::pair<char32_t, qsizetype> characterReference(QStringView s, qsizetype at)
{
    const qsizetype semicolon = s.indexOf(QLatin1Char(';'), at + 1);
    if (semicolon < 0 || semicolon - at > 12)
        return {0, 0};
    const QStringView name = s.sliced(at + 1, semicolon - at - 1);
    const qsizetype length = semicolon - at + 1;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {0, 0};
        return {char32_t(code), length};
    }
    static const QHash<QString, char32_t> named{
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},      {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},    {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},    {QStringLiteral("reg"), 0xAE},     {QStringLiteral("trade"), 0x2122},
        {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0xA3},   {QStringLiteral("cent"), 0xA2},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},   {QStringLiteral("middot"), 0xB7},
        {QStringLiteral("ndash"), 0x2013}, {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019}, {QStringLiteral("ldquo"), 0x201C},
        {QStringLiteral("rdquo"), 0x201D}, {QStringLiteral("bull"), 0x2022},
    };
    const auto it = named.constFind(name.toString());
    return it == named.cend() ? std::pair<char32_t, qsizetype>{0, 0} : std::pair{*it, length};
}

} // namespace

QString readableText(const QString &html)
{
    const QStringView s(html);
    const qsizetype n = s.size();
    QString text;
    text.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('<') && s.sliced(i).startsWith(QLatin1String("<!--"))) {
            const qsizetype close = s.indexOf(QLatin1String("-->"), i + 4);
            i = close < 0 ? n : close + 3;
            text += QLatin1Char(' ');
        } else if (c == QLatin1Char('<') && i + 1 < n
                   && (isAsciiLetter(s[i + 1]) || s[i + 1] == QLatin1Char('/') || s[i + 1] == QLatin1Char('!')
                       || s[i + 1] == QLatin1Char('?'))) {
            qsizetype nameEnd = i + 1;
            while (nameEnd < n && isAsciiLetter(s[nameEnd]))
                ++nameEnd;
            const QStringView name = s.sliced(i + 1, nameEnd - i - 1);
            i = tagEnd(s, i);
            // A script or a style is not read: all up to its closing tag goes with it.
            for (const QLatin1String hidden : {QLatin1String("script"), QLatin1String("style")}) {
                if (name.compare(hidden, Qt::CaseInsensitive) != 0)
                    continue;
                const qsizetype close = s.indexOf(QStringLiteral("</") + QString(hidden), i, Qt::CaseInsensitive);
                i = close < 0 ? n : tagEnd(s, close);
            }
            text += QLatin1Char(' ');
        } else if (c == QLatin1Char('&')) {
            const auto [code, length] = characterReference(s, i);
            if (length == 0) {
                text += c;
                ++i;
            } else {
                text += QString::fromUcs4(&code, 1);
                i += length;
            }
        } else {
            text += c;
            ++i;
        }
    }
    return text.simplified();
}

bool RemoveHiddenTag(QString &s)
{
    const QString lower = lowerAZ(s);
    qsizetype p = lower.indexOf(QLatin1String("type=\"hidden\""));
    if (p < 0)
        p = lower.indexOf(QLatin1String("type=hidden"));
    if (p < 0)
        p = lower.indexOf(QLatin1String("type='hidden'"));
    qsizetype from = 0, len = 0;
    if (p < 0 || !hiddenTagSpan(s, p, &from, &len))
        return false;
    s.remove(from, len);
    return true;
}

namespace {

// A link form with the offsets of its '-' characters, last first.
struct LinkForm
{
    QString text;
    std::vector<qsizetype> dashes;
};

// Whether a quoted-printable escape that the link search decodes occurs in line.
bool hasEscape(QStringView line)
{
    for (qsizetype i = line.indexOf(QLatin1Char('=')); i >= 0 && i + 2 < line.size();
         i = line.indexOf(QLatin1Char('='), i + 1)) {
        const char16_t a = line[i + 1].unicode(), b = line[i + 2].unicode();
        if ((a == '2' && b == 'E') || (a == '3' && (b == 'F' || b == 'D')))
            return true;
    }
    return false;
}

// One line as the link search sees it: lower-cased (A-Z), with every link found so far
// blanked out with '-' together with its ending character. Only a form holding '-' can ever
// meet a blanked character (see extractLinks), so only then is the copy made; otherwise the
// line itself is read and lower-cased on the fly.
class SearchLine
{
public:
    SearchLine(QStringView line, bool blanks) : m_line(line)
    {
        if (blanks) {
            m_low = shiftRange(line, u'A', 32);
            m_blanked = reinterpret_cast<char16_t *>(m_low.data());
        }
    }

    bool hasAt(qsizetype q, QStringView form) const
    {
        if (form.size() > m_line.size() - q)
            return false;
        for (qsizetype j = 0; j < form.size(); ++j) {
            if (at(q + j) != form[j].unicode())
                return false;
        }
        return true;
    }

    // The first "http://" at or after from, or -1. Found by its ':', the rarest of its
    // characters in mail text.
    qsizetype findScheme(qsizetype from) const
    {
        for (qsizetype s = m_line.indexOf(u':', from + 4); s >= 0 && s + 2 < m_line.size();
             s = m_line.indexOf(u':', s + 1)) {
            if (at(s + 1) == '/' && at(s + 2) == '/' && at(s - 4) == 'h' && at(s - 3) == 't' && at(s - 2) == 't'
                && at(s - 1) == 'p')
                return s - 4;
        }
        return -1;
    }

    void blank(qsizetype from, qsizetype to)
    {
        if (m_blanked)
            std::fill(m_blanked + from, m_blanked + std::min(to + 1, m_line.size()), u'-');
    }

private:
    char16_t at(qsizetype i) const { return m_blanked ? m_blanked[i] : lowerUnit(m_line[i].unicode()); }

    QStringView m_line;
    QString m_low;
    char16_t *m_blanked = nullptr;
};

} // namespace

// Each link found is blanked out in the line's search copy, and the leftmost form is looked
// for again. Looking from the line's start each time costs a scan of the line per link, so
// the search goes on behind the blanked span instead, which finds the same link: nothing
// before the link matched, no form starts with '-', and the blanks can only make a new match
// where a form holding '-' now runs into the span's start, which is checked at those places.
QStringList extractLinks(const QString &body, const QString &linkBase)
{
    QStringView text(body);
    QString cut;
    qsizetype from = 0, len = 0;
    if (hiddenTagSpan(text, findHiddenType(text), &from, &len)) {
        cut = body;
        cut.remove(from, len);
        text = cut;
    }

    const QString b = lowerAZ(linkBase);
    LinkForm forms[] = {{QStringLiteral("http://www.") + b, {}}, {QStringLiteral("http://") + b, {}},
                        {QStringLiteral("http://runner.") + b, {}}, {QStringLiteral("http://runner.www.") + b, {}}};
    bool dashes = false;
    for (LinkForm &f : forms) {
        for (qsizetype k = f.text.size() - 1; k >= 0; --k) {
            if (f.text[k] == QLatin1Char('-'))
                f.dashes.push_back(k);
        }
        dashes = dashes || !f.dashes.empty();
    }

    QStringList links;
    forEachLine(text, [&](QStringView raw) {
        QStringView line = trimBlanks(raw);
        QString decoded;
        if (hasEscape(line)) {
            decoded = line.toString();
            decoded.replace(QLatin1String("=2E"), QLatin1String("."));
            decoded.replace(QLatin1String("=3F"), QLatin1String("?"));
            decoded.replace(QLatin1String("=3D"), QLatin1String("="));
            line = decoded;
        }
        SearchLine search(line, dashes);
        auto formAt = [&](qsizetype q) {
            return std::any_of(std::begin(forms), std::end(forms),
                               [&](const LinkForm &f) { return search.hasAt(q, f.text); });
        };
        qsizetype searchFrom = 0, back = -1;
        for (;;) {
            qsizetype p = back;
            for (qsizetype q = search.findScheme(searchFrom); p < 0 && q >= 0;) {
                if (formAt(q))
                    p = q;
                else
                    q = search.findScheme(q + 1);
            }
            if (p < 0)
                break;
            qsizetype e = p;
            while (e < line.size()) {
                const char16_t c = line[e].unicode();
                if (c == '"' || c == '>' || c == ' ' || c == '<')
                    break;
                ++e;
            }
            QString url = line.sliced(p, e - p).toString();
            search.blank(p, e);
            if (url.endsWith(QLatin1Char('=')))
                url.chop(1);
            links << url;

            searchFrom = e + 1;
            back = -1;
            for (const LinkForm &f : forms) {
                for (qsizetype k : f.dashes) {
                    if (k <= p && (back < 0 || p - k < back) && search.hasAt(p - k, f.text)) {
                        back = p - k;
                        break;
                    }
                }
            }
        }
    });
    return links;
}

QStringList loadCheatIdentifiers(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList ids = splitLines(text);
    for (QString &id : ids)
        id = upperAZ(id);
    return ids;
}

bool findCheatIdentifierNaive(const QString &text, const QStringList &identifiers,
                              const QStringList &disregardTexts, QString *found)
{
    QString t = upperAZ(text);
    RemoveHiddenTag(t);
    for (const QString &d : disregardTexts) {
        if (!d.isEmpty())
            t.remove(upperAZ(d), Qt::CaseSensitive); // t holds no a-z, so this ignores A-Z case
    }
    QString letters;
    letters.reserve(t.size());
    for (QChar c : std::as_const(t)) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            letters += c;
    }
    for (const QString &id : identifiers) {
        if (!id.isEmpty() && letters.contains(id, Qt::CaseSensitive)) {
            if (found)
                *found = id;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The cheat test's automata (Aho-Corasick). Moves are stored premultiplied by the table
// width, with the top bit set when the target state ends some pattern, so the scan loops
// do one table load per code unit and branch only on a hit.

namespace {

constexpr uint32_t Hit = 0x80000000u;

// Completes a trie's moves (next[s * width + sym], -1 = none) breadth first; gives the
// states in that order with their suffix links.
void completeMoves(std::vector<int32_t> &next, int width, std::vector<int32_t> &fail, std::vector<int32_t> &order)
{
    const size_t states = next.size() / size_t(width);
    fail.assign(states, 0);
    order.clear();
    order.reserve(states);
    for (int sym = 0; sym < width; ++sym) {
        int32_t &t = next[size_t(sym)];
        if (t < 0)
            t = 0;
        else
            order.push_back(t);
    }
    for (size_t qi = 0; qi < order.size(); ++qi) {
        const int32_t s = order[qi];
        for (int sym = 0; sym < width; ++sym) {
            int32_t &t = next[size_t(s) * width + sym];
            const int32_t viaFail = next[size_t(fail[s]) * width + sym];
            if (t < 0) {
                t = viaFail;
            } else {
                fail[t] = viaFail;
                order.push_back(t);
            }
        }
    }
}

// Non-overlapping occurrences of p in t, left to right, cut out (as QString::remove does),
// when none starts before from; joins gets the positions in the new t where pieces now meet.
bool cutAll(QString &t, QStringView p, qsizetype from, std::vector<qsizetype> &joins)
{
    qsizetype i = QStringView(t).indexOf(p, from);
    if (i < 0)
        return false;
    QString out;
    out.reserve(t.size());
    qsizetype src = 0;
    while (i >= 0) {
        out += QStringView(t).mid(src, i - src);
        joins.push_back(out.size());
        src = i + p.size();
        i = QStringView(t).indexOf(p, src);
    }
    out += QStringView(t).mid(src);
    t = std::move(out);
    return true;
}

} // namespace

// Over the code units of the disregard texts, A-Z case folded: tells which rows occur in
// a text, so that only those are cut out.
struct CheatMatcher::DisregardAutomaton
{
    QStringList source;        // the list as given, to recognise it on the next call
    QStringList patterns;      // upper-cased (A-Z); empty rows stay empty and never occur
    qsizetype longest = 0;
    int rowsInUse = 0;
    std::vector<uint16_t> cls; // code unit -> symbol, 0 = in no pattern
    int width = 1;
    std::vector<uint32_t> moves;
    std::vector<int32_t> outFirst, outNext, outRow; // rows ending in a state, chained
    std::vector<int32_t> dictLink; // nearest suffix state with rows of its own, or -1

    explicit DisregardAutomaton(const QStringList &texts) : source(texts)
    {
        cls.assign(65536, 0);
        for (const QString &t : texts) {
            patterns << upperAZ(t);
            longest = std::max(longest, patterns.last().size());
            for (QChar c : patterns.last()) {
                if (cls[c.unicode()] == 0)
                    cls[c.unicode()] = uint16_t(width++);
            }
        }
        for (char16_t c = 'a'; c <= 'z'; ++c)
            cls[c] = cls[c - 32];

        std::vector<int32_t> next(size_t(width), -1);
        outFirst.assign(1, -1);
        for (int row = 0; row < patterns.size(); ++row) {
            const QString &p = patterns[row];
            if (p.isEmpty())
                continue;
            ++rowsInUse;
            int32_t s = 0;
            for (QChar c : p) {
                const size_t at = size_t(s) * width + cls[c.unicode()];
                if (next[at] < 0) {
                    next[at] = int32_t(outFirst.size());
                    next.resize(next.size() + size_t(width), -1);
                    outFirst.push_back(-1);
                }
                s = next[at];
            }
            outRow.push_back(row);
            outNext.push_back(outFirst[s]);
            outFirst[s] = int32_t(outRow.size() - 1);
        }
        std::vector<int32_t> fail, order;
        completeMoves(next, width, fail, order);
        dictLink.assign(outFirst.size(), -1);
        for (int32_t s : order) {
            const int32_t f = fail[s];
            dictLink[s] = outFirst[f] >= 0 ? f : dictLink[f];
        }
        moves.resize(next.size());
        for (size_t i = 0; i < next.size(); ++i) {
            const int32_t t = next[i];
            const bool ends = outFirst[t] >= 0 || dictLink[t] >= 0;
            moves[i] = uint32_t(t * width) | (ends ? Hit : 0);
        }
    }

    // Marks the rows that end in hit state s (a move's target) at end; firstEnd, when given,
    // keeps the smallest end seen for each row. Returns how many rows it newly marked.
    int mark(uint32_t s, qsizetype end, std::vector<char> &present, qsizetype *firstEnd) const
    {
        int marked = 0;
        const int32_t state = int32_t(s / uint32_t(width));
        for (int32_t o = outFirst[state] >= 0 ? state : dictLink[state]; o >= 0; o = dictLink[o]) {
            for (int32_t x = outFirst[o]; x >= 0; x = outNext[x]) {
                const size_t row = size_t(outRow[x]);
                if (!present[row]) {
                    present[row] = 1;
                    if (firstEnd)
                        firstEnd[row] = end;
                    ++marked;
                } else if (firstEnd && end < firstEnd[row]) {
                    firstEnd[row] = end; // the second half of a walk can see a row first
                }
            }
        }
        return marked;
    }

    uint32_t move(uint32_t s, char16_t u) const { return moves[s + cls[u]]; }

    // present[row] := 1 for every row that occurs in text.
    void scan(QStringView text, std::vector<char> &present) const
    {
        uint32_t s = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const uint32_t e = move(s, text[i].unicode());
            s = e & ~Hit;
            if (e & Hit)
                mark(s, i + 1, present, nullptr);
        }
    }
};

// Over the 26 letters, both cases, plus a column in which every other character leaves the
// state alone (those characters are dropped before the identifiers are searched). States
// are numbered breadth first, so the shallow ones that a scan mostly visits lie together,
// and a row is 32 entries of 16 bits (one cache line) while the states fit in 15 bits.
struct CheatMatcher::LetterAutomaton
{
    static constexpr int RowShift = 5;
    std::vector<uint16_t> narrow; // entry: target state, top bit set when it ends an identifier
    std::vector<uint32_t> wide;   // the same for larger lists
    std::vector<int32_t> best;    // smallest list index of an identifier ending in the state
    int32_t lowest = INT32_MAX;   // smallest index that can match at all
    int longest = 0;              // letters of the longest identifier that can match

    explicit LetterAutomaton(const QStringList &ids)
    {
        std::vector<int32_t> next(26, -1), trieBest(1, INT32_MAX);
        for (int i = 0; i < ids.size(); ++i) {
            const QString &id = ids[i];
            if (id.isEmpty() || !std::all_of(id.begin(), id.end(), [](QChar c) {
                    return c.unicode() >= 'A' && c.unicode() <= 'Z';
                }))
                continue; // can never occur among the letters
            int32_t s = 0;
            for (QChar c : id) {
                const size_t at = size_t(s) * 26 + (c.unicode() - 'A');
                if (next[at] < 0) {
                    next[at] = int32_t(trieBest.size());
                    next.resize(next.size() + 26, -1);
                    trieBest.push_back(INT32_MAX);
                }
                s = next[at];
            }
            trieBest[s] = std::min(trieBest[s], int32_t(i));
            lowest = std::min(lowest, int32_t(i));
            longest = std::max(longest, int(id.size()));
        }
        std::vector<int32_t> fail, order;
        completeMoves(next, 26, fail, order);
        for (int32_t s : order)
            trieBest[s] = std::min(trieBest[s], trieBest[fail[s]]);

        const size_t states = trieBest.size();
        std::vector<int32_t> number(states, 0), byNumber(1, 0);
        for (int32_t s : order) {
            number[s] = int32_t(byNumber.size());
            byNumber.push_back(s);
        }
        best.resize(states);
        for (size_t n = 0; n < states; ++n)
            best[n] = trieBest[byNumber[n]];
        if (states < 0x8000)
            fill(narrow, uint16_t(0x8000), number, byNumber, next);
        else
            fill(wide, 0x80000000u, number, byNumber, next);
    }

    template <typename T>
    void fill(std::vector<T> &moves, T hit, const std::vector<int32_t> &number,
              const std::vector<int32_t> &byNumber, const std::vector<int32_t> &next)
    {
        moves.assign(byNumber.size() << RowShift, 0);
        for (size_t n = 0; n < byNumber.size(); ++n) {
            T *row = &moves[n << RowShift];
            for (int l = 0; l < 26; ++l) {
                const int32_t t = number[next[size_t(byNumber[n]) * 26 + l]];
                row[l] = T(t) | (best[t] < INT32_MAX ? hit : T(0));
            }
            row[26] = T(n);
        }
    }

    // The walk over a text is one chain of dependent table loads, so a long text is walked
    // as two halves at once, which the processor overlaps. The second half starts early
    // enough that every occurrence whose end lies in it is seen there: far enough back for
    // the longest identifier's letters and the longest disregard text. Occurrences seen
    // twice do no harm. With dis, the disregard rows are walked in the same loop; the
    // letters' answer then holds for the text as it stands.
    template <typename T, bool WithDisregard>
    int32_t walk(const std::vector<T> &moves, T hit, QStringView text, const DisregardAutomaton *dis,
                 std::vector<char> *present, qsizetype *firstEnd, int *marked) const
    {
        const T *mv = moves.data();
        const char16_t *u = text.utf16();
        const qsizetype n = text.size();
        int32_t found = INT32_MAX;
        auto letter = [&](uint32_t &s, char16_t c) {
            const T e = mv[(s << RowShift) + Letters.index[c < 128 ? c : 127]];
            s = e & T(~hit);
            if (e & hit)
                found = std::min(found, best[s]);
        };
        auto disregard = [&](uint32_t &d, qsizetype i) {
            const uint32_t f = dis->move(d, u[i]);
            d = f & ~Hit;
            if (f & Hit)
                *marked += dis->mark(d, i + 1, *present, firstEnd);
        };
        uint32_t s1 = 0, s2 = 0, d1 = 0, d2 = 0;
        qsizetype mid = 0, second = 0;
        if (n >= 256) {
            mid = n / 2;
            second = mid;
            for (int need = longest - 1; second > 0 && need > 0;) {
                --second;
                if (Letters.index[u[second] < 128 ? u[second] : 127] < 26)
                    --need;
            }
            if constexpr (WithDisregard)
                second = std::min(second, std::max<qsizetype>(0, mid - dis->longest + 1));
            for (qsizetype k = 0; k < mid; ++k) {
                letter(s1, u[k]);
                letter(s2, u[second + k]);
                if constexpr (WithDisregard) {
                    disregard(d1, k);
                    disregard(d2, second + k);
                }
            }
        }
        for (qsizetype i = second + mid; i < n; ++i) {
            letter(s2, u[i]);
            if constexpr (WithDisregard)
                disregard(d2, i);
        }
        return found == INT32_MAX ? -1 : found;
    }

    // Smallest matching list index, or -1.
    int32_t scan(QStringView text) const
    {
        if (lowest == INT32_MAX)
            return -1;
        return narrow.empty() ? walk<uint32_t, false>(wide, Hit, text, nullptr, nullptr, nullptr, nullptr)
                              : walk<uint16_t, false>(narrow, 0x8000, text, nullptr, nullptr, nullptr, nullptr);
    }

    // The same, and every disregard row that occurs marked in present (*marked counts them);
    // firstEnd gets the end of each row's first occurrence.
    int32_t scanWith(QStringView text, const DisregardAutomaton &dis, std::vector<char> &present,
                     qsizetype *firstEnd, int *marked) const
    {
        return narrow.empty() ? walk<uint32_t, true>(wide, Hit, text, &dis, &present, firstEnd, marked)
                              : walk<uint16_t, true>(narrow, 0x8000, text, &dis, &present, firstEnd, marked);
    }
};

CheatMatcher::CheatMatcher() = default;
CheatMatcher::~CheatMatcher() = default;

void CheatMatcher::setIdentifiers(const QStringList &identifiers)
{
    m_identifiers = identifiers;
    m_letters = std::make_unique<LetterAutomaton>(identifiers);
}

bool CheatMatcher::find(const QString &text, const QStringList &disregardTexts, QString *found) const
{
    if (!m_letters || m_letters->lowest == INT32_MAX)
        return false;

    // Work on the text as given while nothing needs cutting: both automata fold A-Z case.
    // Once something is cut, work on the upper-cased copy, as the plain steps do.
    QString t;
    bool cutting = false;
    QStringView cur(text);
    qsizetype from = 0, len = 0;
    if (hiddenTagSpan(cur, findHiddenType(cur), &from, &len)) {
        t = upperAZ(text);
        t.remove(from, len);
        cur = t;
        cutting = true;
    }

    if (!m_disregard || m_disregard->source != disregardTexts)
        m_disregard = std::make_unique<DisregardAutomaton>(disregardTexts);
    const DisregardAutomaton &dis = *m_disregard;
    if (dis.rowsInUse == 0)
        return report(m_letters->scan(cur), found);

    const size_t rows = size_t(dis.patterns.size());
    std::vector<char> present(rows, 0);
    std::vector<qsizetype> firstEnd(rows, -1);
    int marked = 0;
    const int32_t hit = m_letters->scanWith(cur, dis, present, firstEnd.data(), &marked);
    if (marked == 0)
        return report(hit, found);

    if (!cutting)
        t = upperAZ(text);
    // Rows are cut in list order. A cut can join text into a later row's occurrence, which
    // then spans a join: look for those in a window around each join only. A row still
    // marked whose text an earlier cut took away simply cuts nothing. The text before the
    // first cut so far is as scanned, so a row's search starts at its first occurrence there.
    qsizetype unchanged = t.size();
    std::vector<qsizetype> joins;
    for (size_t row = 0; row < rows; ++row) {
        if (!present[row])
            continue;
        const QString &p = dis.patterns[qsizetype(row)];
        qsizetype start = unchanged - p.size() + 1;
        if (firstEnd[row] >= 0)
            start = std::min(start, firstEnd[row] - p.size());
        joins.clear();
        if (!cutAll(t, p, std::max<qsizetype>(0, start), joins))
            continue;
        unchanged = std::min(unchanged, joins.front());
        for (qsizetype j : joins) {
            const qsizetype a = std::max<qsizetype>(0, j - dis.longest + 1);
            const qsizetype b = std::min<qsizetype>(t.size(), j + dis.longest - 1);
            if (b > a)
                dis.scan(QStringView(t).mid(a, b - a), present);
        }
    }
    return report(m_letters->scan(t), found);
}

bool CheatMatcher::report(int hit, QString *found) const
{
    if (hit < 0)
        return false;
    if (found)
        *found = m_identifiers[hit];
    return true;
}

} // namespace mailtext
