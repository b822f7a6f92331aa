#pragma once

// The mail test services that scripts/test.sh starts: a Dovecot mailbox per user name (any name
// logs in with the one test password) and an SMTP sink that keeps every message in a Maildir.

#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include <sys/types.h>
#include <unistd.h>

#include "main/mailcontrol/internetmail.h"

namespace testmail {

inline QString env(const char *name)
{
    const QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        qFatal("%s is not set: run the tests through scripts/test.sh, which starts the mail services", name);
    return v;
}

inline int port(const char *name) { return env(name).toInt(); }
inline QString password() { return env("PTR_TEST_MAIL_PASSWORD"); }
inline QString caFile() { return env("PTR_TEST_CA_FILE"); }

inline QString mboxPath(const QString &user)
{
    return env("PTR_TEST_MAIL_DIR") + QLatin1Char('/') + user + QStringLiteral("/mbox");
}

/** One message as an mbox entry (header, empty line, body; any line ends). */
inline QByteArray mboxEntry(QByteArray m)
{
    m.replace("\r\n", "\n");
    if (!m.endsWith('\n'))
        m += '\n';
    QByteArray escaped;
    for (const QByteArray &line : m.split('\n')) {
        QByteArray l = line;
        if (l.startsWith("From ")) // a separator otherwise
            l.prepend('>');
        escaped += l + '\n';
    }
    escaped.chop(1);
    return "From sender@example.com Mon Jan  1 00:00:00 2024\n" + escaped + '\n';
}

inline void giveToMailUser(const QString &path)
{
    if (::geteuid() == 0) { // Dovecot reads and rewrites the mailbox as its mail user
        const uid_t uid = uid_t(env("PTR_TEST_MAIL_UID").toUInt());
        const gid_t gid = gid_t(env("PTR_TEST_MAIL_GID").toUInt());
        QVERIFY(::chown(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), uid, gid) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), uid, gid) == 0);
    }
}

/** Replaces the mailbox of `user` with these messages (header, empty line, body; any line ends). */
inline void fillMailbox(const QString &user, const QList<QByteArray> &messages)
{
    QByteArray mbox;
    for (const QByteArray &m : messages)
        mbox += mboxEntry(m);
    const QString path = mboxPath(user);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path + QStringLiteral(".new"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(mbox);
    f.close();
    QFile::remove(path);
    QVERIFY(f.rename(path));
    giveToMailUser(path);
}

/** Adds a message at the end of the mailbox of `user`; the messages there keep their ids. */
inline void appendToMailbox(const QString &user, const QByteArray &message)
{
    QFile f(mboxPath(user));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(mboxEntry(message));
    f.close();
}

/** Every message the SMTP sink holds, LF line ends. */
inline QList<QByteArray> sinkMessages()
{
    QList<QByteArray> out;
    const QDir dir(env("PTR_TEST_SMTP_MAILDIR") + QStringLiteral("/new"));
    for (const QString &name : dir.entryList(QDir::Files))
        out << testfiles::readBytes(dir.filePath(name)).replace("\r\n", "\n");
    return out;
}

/// The subjects on the server for user, read in a session of its own that removes nothing.
inline QStringList serverSubjects(const QString &user)
{
    TInternetMail m;
    m.ServerName = QStringLiteral("127.0.0.1");
    m.ServerPort = port("PTR_TEST_POP3_PORT");
    m.UserName = user;
    m.Password = password();
    [&] { QCOMPARE(m.OpenSession(), 0); }();
    QStringList out;
    const int n = m.MessageCount();
    for (int i = 0; i < n; ++i) {
        m.MessageIndex = i;
        QString s;
        m.ReadHeaderField(QStringLiteral("Subject"), s);
        out << s;
    }
    m.CloseSession();
    return out;
}

} // namespace testmail
