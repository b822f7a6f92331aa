#include "platform/inifile.h"

#include <QFile>
#include <QSaveFile>

namespace {

// A line break inside a name or value would turn the rest into lines of their own
// (a new key or section) when the file is read back.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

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

IniFile::IniFile(const QString &fileName, bool writeThrough)
    : m_fileName(fileName), m_writeThrough(writeThrough)
{
    load();
}

void IniFile::load()
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return; // a missing or unreadable file reads as empty
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Section *current = nullptr;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QString line = QStringView(text).mid(start, end - start).trimmed().toString();
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = findSection(name);
            if (!current) {
                m_sections.append(Section{name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            current->entries.append(Entry{line, QString(), true});
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (findKey(*current, key) >= 0)
            continue;
        current->entries.append(Entry{key, line.mid(eq + 1).trimmed(), false});
    }
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

int IniFile::findKey(const Section &s, const QString &key)
{
    for (int i = 0; i < s.entries.size(); ++i) {
        const Entry &e = s.entries[i];
        if (!e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = findSection(section);
    if (!s)
        return def;
    const int i = findKey(*s, key);
    return i < 0 ? def : s->entries[i].value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString v = readString(section, key, QString()).trimmed();
    bool ok = false;
    int result = 0;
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
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{oneLine(section), {}});
        s = &m_sections.last();
    }
    const int i = findKey(*s, key);
    if (i >= 0)
        s->entries[i].value = oneLine(value);
    else
        s->entries.append(Entry{oneLine(key), oneLine(value), false});
    changed();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && findKey(*s, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (!e.raw)
                out << e.key;
        }
    }
    return out;
}

void IniFile::eraseSection(const QString &section)
{
    for (int i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.removeAt(i);
            changed();
            return;
        }
    }
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    const int i = findKey(*s, key);
    if (i < 0)
        return;
    s->entries.removeAt(i);
    changed();
}

void IniFile::changed()
{
    if (!m_writeThrough)
        return;
    QString error;
    m_lastError = updateFile(&error) ? QString() : error;
}

bool IniFile::updateFile(QString *error)
{
    QByteArray out;
    for (int i = 0; i < m_sections.size(); ++i) {
        if (i > 0)
            out += '\n';
        const Section &s = m_sections[i];
        out += '[' + s.name.toUtf8() + "]\n";
        for (const Entry &e : s.entries) {
            out += e.key.toUtf8();
            if (!e.raw)
                out += '=' + e.value.toUtf8();
            out += '\n';
        }
    }

    // QSaveFile writes beside the target and renames it into place on commit.
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}
