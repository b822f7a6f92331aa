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
 * Every line is kept as it stood: a write changes only the lines of the values
 * written, so comments, blank lines, lines it does not understand and the
 * file's line breaks survive. A new key goes after the last key of its
 * section, a new section at the end.
 *
 * Two kinds: the in-memory kind is written by updateFile(); the write-through
 * kind (writeThrough = true) writes the file after every change. Either way a
 * write reads the file again and changes in it only the values changed here
 * since (a value written as it stood is no change), so what someone else wrote
 * into the file meanwhile stays; it replaces the file under a temporary name, so
 * a crash never leaves half a settings file.
 *
 * An owner-only file (one that holds a secret) is written with mode 0600, and an
 * existing one is given that mode when it is opened.
 */
class IniFile
{
public:
    explicit IniFile(const QString &fileName, bool writeThrough = false, bool ownerOnly = false);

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

    /** Writes the changes into the file as it is now; false (and the reason in *error) when it
     *  could not, the changes then waiting for the next write. */
    bool updateFile(QString *error = nullptr);
    /** Why the last write of the write-through kind failed; empty after a success. */
    QString lastError() const { return m_lastError; }

private:
    struct Line
    {
        enum Kind { Other, Header, Key };
        Kind kind = Other;
        QString name;  // the section of a header, the key of a key line
        QString value; // of a key line
        QString text;  // the line as read; empty once the line was changed
    };

    /// A change made here, replayed onto the file as it is at the next write.
    struct Change
    {
        enum Kind { Write, Delete, Erase };
        Kind kind;
        QString section, key, value;
    };

    static bool readLines(const QString &fileName, QList<Line> &lines, QByteArray &lineBreak);
    bool apply(const Change &c);
    void record(const Change &c);
    int findHeader(const QString &section) const;
    int findKey(const QString &section, const QString &key) const;
    /// Calls f(index) for each key line of the section, in file order.
    template<typename F> void forEachKey(const QString &section, F f) const;
    void changed();

    QString m_fileName;
    bool m_writeThrough;
    bool m_ownerOnly;
    QList<Line> m_lines;
    QList<Change> m_changes;
    QByteArray m_lineBreak = "\n";
    QString m_lastError;
};
