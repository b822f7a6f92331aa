/*
 * Keeps an INI file as a list of parsed lines, each holding the text it was read with until it is
 * changed, so lines nobody touched are written back exactly. Reads find lines by case-insensitive
 * section and key through forEachKey, findKey and findHeader. Every write, delete or erase goes
 * through record, which applies a Change to the lines and keeps it in m_changes only when it
 * altered something. updateFile rereads the file, replays the kept changes on top of it and
 * replaces the file through QSaveFile; the write-through kind calls it after every recorded
 * change.
 */
#include "platform/inifile.h"

#include <QFile>
#include <QSaveFile>

namespace {

// A line break inside a name or value would turn the rest into lines of their own
// (a new key or section) when the file is read back.
QString oneLine(QString s)
{
    // Carriage returns go too, since readLines takes a lone '\r' for a line break as well.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Checks the digits after "0x" so that a sign or blank there, as in "0x-5" or "0x 5", gives the
// default instead of a number.
bool isHexDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

IniFile::IniFile(const QString &fileName, bool writeThrough, bool ownerOnly)
    : m_fileName(fileName), m_writeThrough(writeThrough), m_ownerOnly(ownerOnly)
{
    // A missing file leaves no lines and "\n" as the break; the file is then made at the first
    // write.
    readLines(m_fileName, m_lines, m_lineBreak);
    // The mode is reset only when the file exists and grants more than owner read and write; a
    // 0644 file, for example, has group and other read bits outside that mask and becomes 0600.
    const QFileDevice::Permissions mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (m_ownerOnly && QFile::exists(m_fileName) && (QFile::permissions(m_fileName) & ~(mine | QFileDevice::ReadUser
                                                                                         | QFileDevice::WriteUser)))
        QFile::setPermissions(m_fileName, mine | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Returns false only when the file cannot be opened; updateFile relies on that to tell a missing
// file from an empty one.
bool IniFile::readLines(const QString &fileName, QList<Line> &lines, QByteArray &lineBreak)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false; // a missing or unreadable file reads as empty
    QString text = QString::fromUtf8(f.readAll());
    // A leading byte-order mark would otherwise stick to the first line's name; it is not written
    // back.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    qsizetype start = 0;
    const qsizetype n = text.size();
    bool firstBreak = true;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        Line line;
        line.text = text.mid(start, end - start);
        // The end + 1 < n test keeps the lookahead inside the text; a '\r' at the very end counts
        // as a lone '\r'.
        const bool crlf = end + 1 < n && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n');
        // Only the first break sets the style: a file whose first line ends in "\r\n" is written
        // back with "\r\n" after every line, even lines that ended in "\n".
        if (end < n && firstBreak) {
            // Written back with the breaks it came with.
            lineBreak = crlf ? "\r\n" : text[end] == QLatin1Char('\r') ? "\r" : "\n";
            firstBreak = false;
        }
        // A final break does not make an extra empty line: for "a\n", start becomes 2, equal to n,
        // and the loop ends.
        start = end + (crlf ? 2 : 1);

        const QString trimmed = line.text.trimmed();
        // Blank lines, comments and lines that are neither a header nor contain '=' all stay Other
        // and keep only their text.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) {
            // a blank or comment line
        } else if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            line.kind = Line::Header;
            // "[ Net ]" gives the name "Net".
            line.name = trimmed.mid(1, trimmed.size() - 2).trimmed();
        } else if (const qsizetype eq = trimmed.indexOf(QLatin1Char('=')); eq >= 0) {
            line.kind = Line::Key;
            line.name = trimmed.left(eq).trimmed();
            line.value = trimmed.mid(eq + 1).trimmed();
        }
        // Every line is kept, Other lines included, so the layout survives a rewrite.
        lines.append(line);
    }
    return true;
}

template<typename F> void IniFile::forEachKey(const QString &section, F f) const
{
    // Lines before the first header belong to no section; a section that appears twice is one.
    bool inside = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Line::Header)
            inside = l.name.compare(section, Qt::CaseInsensitive) == 0;
        else if (inside && l.kind == Line::Key)
            f(i);
    }
}

int IniFile::findHeader(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Header && m_lines[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Only the first matching key is taken, so a repeated key's later lines are invisible to reads.
int IniFile::findKey(const QString &section, const QString &key) const
{
    int found = -1;
    forEachKey(section, [&](int i) {
        if (found < 0 && m_lines[i].name.compare(key, Qt::CaseInsensitive) == 0)
            found = i;
    });
    return found;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = findKey(section, key);
    return i < 0 ? def : m_lines[i].value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString v = readString(section, key, QString()).trimmed();
    bool ok = false;
    int result = 0;
    // "0x1F" gives 31; "0x" alone is too short, goes to the decimal branch and fails to def; a
    // value past the int range sets ok false and also gives def.
    if (v.size() > 2 && v[0] == QLatin1Char('0') && (v[1] == QLatin1Char('x') || v[1] == QLatin1Char('X'))) {
        const QStringView digits = QStringView(v).mid(2);
        if (isHexDigits(digits))
            result = digits.toInt(&ok, 16);
    } else {
        result = v.toInt(&ok, 10);
    }
    return ok ? result : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // def goes in as 1 or 0, so a missing or non-numeric value returns def, while "2" or "-1" read
    // as true.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    record({Change::Write, section, key, oneLine(value)});
}

// Returns whether the lines changed; record drops a change that changed nothing, and updateFile
// replays changes without looking at the result.
bool IniFile::apply(const Change &c)
{
    if (c.kind == Change::Erase) {
        // Every part of the section goes with the lines inside it; the notes just before the next
        // header stay with that header.
        bool erased = false;
        // Every header of that name is removed, so a section that appears twice goes entirely.
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind != Line::Header || m_lines[i].name.compare(c.section, Qt::CaseInsensitive) != 0)
                continue;
            int end = i + 1;
            while (end < m_lines.size() && m_lines[end].kind != Line::Header)
                ++end;
            int keepFrom = end;
            if (end < m_lines.size()) {
                // With "[a]", "k=1", ";note", "[b]": i is 0, end is 3, keepFrom becomes 2, so
                // "[a]" and "k=1" go and ";note" stays above "[b]". For the file's last section
                // the trailing lines go with it.
                while (keepFrom > i + 1 && m_lines[keepFrom - 1].kind == Line::Other)
                    --keepFrom;
            }
            m_lines.remove(i, keepFrom - i);
            erased = true;
            // The lines after the removed span moved down to i, so i is looked at again.
            --i;
        }
        return erased;
    }
    if (c.kind == Change::Delete) {
        // A repeated key goes too, or its second line would come to light.
        QList<int> found;
        forEachKey(c.section, [&](int i) {
            if (m_lines[i].name.compare(c.key, Qt::CaseInsensitive) == 0)
                found.prepend(i);
        });
        for (int i : std::as_const(found))
            m_lines.removeAt(i);
        return !found.isEmpty();
    }
    const int i = findKey(c.section, c.key);
    if (i >= 0) {
        Line &l = m_lines[i];
        // Writing the value a key already holds is no change: nothing is recorded and nothing
        // written through.
        if (l.value == c.value)
            return false;
        l.value = c.value;
        // The line is then rebuilt as name=value, losing the spacing around '=' it was read with.
        l.text.clear();
        return true;
    }
    const Line entry{Line::Key, oneLine(c.key), c.value, QString()};
    int last = -1;
    // The new key goes after the section's last key, wherever it is; a section with no keys gets
    // it right after its first header.
    forEachKey(c.section, [&](int k) { last = k; });
    if (last < 0)
        last = findHeader(c.section);
    if (last >= 0) {
        m_lines.insert(last + 1, entry);
    } else {
        // A blank line is added unless the list is empty or already ends in a blank line.
        if (!m_lines.isEmpty() && (m_lines.last().kind != Line::Other || !m_lines.last().text.trimmed().isEmpty()))
            m_lines.append(Line{Line::Other, QString(), QString(), QString()}); // a blank line between sections
        m_lines.append(Line{Line::Header, oneLine(c.section), QString(), QString()});
        m_lines.append(entry);
    }
    return true;
}

void IniFile::record(const Change &c)
{
    if (!apply(c))
        return;
    m_changes.append(c);
    changed();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    // "0x0F" or " 15" read as 15 stay as they stand when 15 is written.
    if (valueExists(section, key) && readInteger(section, key, value == 0 ? 1 : 0) == value)
        return;
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    // A number reads the same with either default; a missing or non-numeric value returns 0 and 1
    // and so is rewritten.
    const bool isNumber = readInteger(section, key, 0) == readInteger(section, key, 1);
    // A stored "2" written as true stays "2".
    if (isNumber && readBool(section, key, value) == value)
        return;
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString &section) const
{
    return findHeader(section) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line &l : m_lines) {
        // A name that appears in several spellings is listed once, in its first spelling.
        if (l.kind == Line::Header && !out.contains(l.name, Qt::CaseInsensitive))
            out << l.name;
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    forEachKey(section, [&](int i) {
        if (!out.contains(m_lines[i].name, Qt::CaseInsensitive))
            out << m_lines[i].name;
    });
    return out;
}

void IniFile::eraseSection(const QString &section)
{
    record({Change::Erase, section, QString(), QString()});
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    record({Change::Delete, section, key, QString()});
}

void IniFile::changed()
{
    if (!m_writeThrough)
        return;
    QString error;
    // On failure the changes stay in m_changes, so the next write tries them again.
    m_lastError = updateFile(&error) ? QString() : error;
}

bool IniFile::updateFile(QString *error)
{
    // The file as it is now, with this object's changes on it; without a file, this object's
    // lines as they are.
    QList<Line> now;
    QByteArray lineBreak = m_lineBreak;
    // When the file cannot be read, as when it does not exist, the lines held here are written as
    // they are.
    if (readLines(m_fileName, now, lineBreak)) {
        m_lines = now;
        m_lineBreak = lineBreak;
        for (const Change &c : std::as_const(m_changes))
            apply(c);
    }

    QByteArray out;
    for (const Line &l : std::as_const(m_lines)) {
        // Untouched lines are written with their own text; changed and new lines have none and are
        // rebuilt.
        if (!l.text.isNull())
            out += l.text.toUtf8();
        else if (l.kind == Line::Header)
            out += '[' + l.name.toUtf8() + ']';
        else if (l.kind == Line::Key)
            out += l.name.toUtf8() + '=' + l.value.toUtf8();
        // Each line, the last one included, ends in the file's break.
        out += m_lineBreak;
    }

    // QSaveFile writes beside the target and renames it into place on commit.
    QSaveFile f(m_fileName);
    const bool opened = f.open(QIODevice::WriteOnly);
    // The temporary file takes the mode before a byte is written into it.
    if (opened && m_ownerOnly)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser);
    // Without a commit the old file stays as it was and the changes wait for the next write.
    if (!opened || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Cleared only after the commit, so a failed write loses nothing.
    m_changes.clear();
    return true;
}
