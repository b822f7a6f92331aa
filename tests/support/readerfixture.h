#pragma once

// A main window on a real embedded database, with PTR programs, sender addresses and mail accounts
// made by SQL, for the mail reader and the reply sender against the test mail services.

#include "main/shell/HKProgressBr.h"
#include "main/shell/mForm.h"
#include "tests/main/mailcontrol/testmailbox.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/testmodule.h"
#include "tests/support/windows.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace readertest {

struct AccountRow
{
    QString name;
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString user;
    QString psw{}; ///< as stored
    QString active = QStringLiteral("Y");
    QString secure = QStringLiteral("N");
    QString noExt = QStringLiteral("N");
    QString noStartTls = QStringLiteral("N");
    QString apop = QStringLiteral("N");
};

/// A mail control that lets a test act at a chosen moment, and otherwise is the real one.
class HookedMail : public TInternetMail
{
public:
    std::function<int(int index)> beforeRead;    ///< non-zero: ReadMessage fails with it
    std::function<int(int index, const QString &field)> beforeHeader; ///< non-zero: ReadHeaderField fails with it
    std::function<void(int call)> beforeCompose; ///< call counts from 1
    std::function<void()> atOpen;
    std::function<int()> uniqueIds;              ///< non-zero: ReadUniqueIds fails with it
    bool keepOnServer = false; ///< removals answer success without reaching the server, as in a
                               ///< session that ended before its QUIT
    int composeCalls = 0;
    QList<int> optionsAtOpen;
    QList<bool> secureAtOpen;

    int OpenSession() override
    {
        optionsAtOpen << Options;
        secureAtOpen << Secure;
        if (atOpen)
            atOpen();
        return TInternetMail::OpenSession();
    }
    int ReadHeaderField(const QString &name, QString &value) override
    {
        if (beforeHeader) {
            // Only a field the mailbox holds can fail; past its end the control answers empty.
            const int real = TInternetMail::ReadHeaderField(name, value);
            if (real != 0 || value.isEmpty())
                return real;
            if (const int rc = beforeHeader(MessageIndex, name)) {
                value.clear();
                return failed(rc, QStringLiteral("%1 of message %2 could not be read").arg(name).arg(MessageIndex));
            }
            return real;
        }
        return TInternetMail::ReadHeaderField(name, value);
    }
    int ReadMessage(int index, QString &text) override
    {
        if (beforeRead) {
            if (const int rc = beforeRead(index))
                return failed(rc, QStringLiteral("Message %1 could not be read").arg(index));
        }
        return TInternetMail::ReadMessage(index, text);
    }
    int ReadUniqueIds(QStringList &uids) override
    {
        if (uniqueIds) {
            if (const int rc = uniqueIds()) {
                uids.clear();
                return failed(rc, QStringLiteral("No unique ids"));
            }
        }
        return TInternetMail::ReadUniqueIds(uids);
    }
    /// A failed command ends the session, as libcurl does after a refused one.
    int failed(int code, const QString &text)
    {
        TInternetMail::CloseSession();
        return fail(code, text);
    }
    int RemoveMessage(int index) override { return keepOnServer ? succeed() : TInternetMail::RemoveMessage(index); }
    int ComposeMessage(const QString &from, const QString &to, const QString &cc, const QString &bcc,
                       const QString &subject, const QString &body) override
    {
        ++composeCalls;
        if (beforeCompose)
            beforeCompose(composeCalls);
        return TInternetMail::ComposeMessage(from, to, cc, bcc, subject, body);
    }
};

class Fixture
{
public:
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<HookedMail> mail;
    std::unique_ptr<FakeDialogs> dialogs;

    /// trustTestCa: the test server's certificate is trusted through the CAFile setting.
    void setUp(const QString &conf = QString(), bool trustTestCa = true)
    {
        folder = std::make_unique<QTemporaryDir>();
        testfiles::writeFile(folder->filePath(settings::FileName),
                             (QStringLiteral("[Mail]\nCAFile=") + (trustTestCa ? testmail::caFile() : QString())
                              + QLatin1Char('\n') + conf)
                                 .toUtf8());
        module = std::make_unique<Tdm>();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        dialogs = std::make_unique<FakeDialogs>();
        form = std::make_unique<TMainForm>(folder->path());
        form->AccountKeyFile = folder->filePath(QStringLiteral("account.key"));
        mail = std::make_unique<HookedMail>();
        form->InternetMail1 = mail.get();
        dialogs->onShow = [](const FakeDialogs::Box &box) { QFAIL(qPrintable(box.text)); };
    }
    void tearDown()
    {
        form.reset();
        mail.reset();
        dialogs.reset();
        module.reset();
        folder.reset();
    }

    void exec(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        testdb::exec(*module, sql, params);
    }
    QList<QVector<QVariant>> rows(const QString &sql, const QVariantList &params = {})
    {
        return testdb::rows(*module, sql, params);
    }
    QStringList column(const QString &sql, const QVariantList &params = {})
    {
        return testdb::column(*module, sql, params);
    }

    /// A PTR program with its sender addresses; links are "http://www.<runner><addon>...".
    int addPtr(const QString &name, const QStringList &senders, const QString &runner = QStringLiteral("runner.test"),
               const QString &addon = QStringLiteral("/pay?"))
    {
        const int id = testdb::addPtr(*module, name,
                                      {{"WWW", name.toLower() + QStringLiteral(".test")},
                                       {"RUNNER_WWW", runner},
                                       {"URL_ADDON", addon},
                                       {"UNIQUE", "N"}});
        for (const QString &s : senders)
            exec(QStringLiteral("INSERT INTO EMAILS (ID_PTR, EMAIL) VALUES (?, ?)"), {id, s});
        module->CommitAndRefresh();
        return id;
    }
    void addAccount(const AccountRow &a)
    {
        exec(QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE, NOEXT, NOSTARTTLS, "
                            "APOP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {a.name, a.host, a.port, a.user, a.psw.isNull() ? testmail::password() : a.psw, a.active, a.secure,
              a.noExt, a.noStartTls, a.apop});
        module->CommitAndRefresh();
    }

    /// The subjects left on the server for user (a session of its own, closed without removals).
    QStringList serverSubjects(const QString &user) { return testmail::serverSubjects(user); }

    QStringList logLines() const { return testwindows::logLines(form->Memo1); }
    /// Runs f and gives the text of the error it raises (empty when none).
    static QString errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    /// Presses Cancel in the progress window of pb, as the member would.
    static void pressCancel(THKProgressBar *pb)
    {
        QVERIFY(pb->ProgressWindow());
        pb->ProgressWindow()->btnCancel->click();
    }
};

inline QByteArray message(const QByteArray &from, const QByteArray &subject, const QByteArray &body = "Hello\n")
{
    return "From: " + from + "\nTo: member@example.org\nSubject: " + subject + "\n\n" + body;
}

} // namespace readertest
