#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/**
 * @short A small INI file: sections of key=value lines, kept in the order read.
 *
 * Section and key names compare without regard to letter case; values are
 * stored and written exactly as given (no quoting, no escaping). Lines are
 * trimmed when read, ';' starts a comment line, and lines before the first
 * section are ignored. When a section or key appears twice, the first one wins.
 *
 * Two kinds: the in-memory kind is written whole by updateFile(); the
 * write-through kind (writeThrough = true) writes the file after every change.
 * Either way the file is replaced whole under a temporary name, so a crash
 * never leaves half a settings file.
 */
class IniFile
{
public:
    explicit IniFile(const QString &fileName, bool writeThrough = false);

    QString fileName() const { return m_fileName; }

    QString readString(const QString &section, const QString &key, const QString &def) const;
    /** Decimal with optional sign, or hexadecimal after "0x"; anything else,
     *  or a number beyond the 32-bit range, gives def. */
    int readInteger(const QString &section, const QString &key, int def) const;
    /** Any non-zero integer is true; a value that is no number gives def. */
    bool readBool(const QString &section, const QString &key, bool def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    /** Writes the whole file; false (and the reason in *error) when it could not. */
    bool updateFile(QString *error = nullptr);
    /** Why the last write of the write-through kind failed; empty after a success. */
    QString lastError() const { return m_lastError; }

private:
    struct Entry
    {
        QString key;
        QString value;
        bool raw = false; // a line without '=', kept as it stood
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    void load();
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static int findKey(const Section &s, const QString &key);
    void changed();

    QString m_fileName;
    bool m_writeThrough;
    QList<Section> m_sections;
    QString m_lastError;
};
