#include "main/shell/CheckConnection.h"

#include "main/core/data.h"
#include "main/core/uEncrypt.h"

#include "platform/db/dberror.h"
#include "platform/errortext.h"
#include "platform/gui/dialogs.h"
#include "platform/inifile.h"
#include "protocol/contract.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
const QString kDefaultMessages[5] = {
    QStringLiteral("Connection with database failed!"),
    QStringLiteral("Database file doesn't exist!"),
    QStringLiteral("Firebird SQL server is not installed properly!\r\n"
                   "You must install Firebird SQL server before installing this product!\r\n"
                   "Firebird SQL is available for free download, visit https://firebirdsql.org/en/downloads/"),
    QStringLiteral("Your remote connection doesn't work!"),
    QStringLiteral("Check that your server machine is running and connection parameters are OK!"),
};

QString *const kMessages[5] = {&MsgConnectionFailed, &MsgFileMissing, &MsgFirebirdMissing, &MsgRemoteFailed,
                               &MsgCheckServer};

/// The first five lines of Lang/CheckConnection<n>.txt replace the messages; missing lines give empty ones.
void loadConnectionMessages(const QString &folder, int n)
{
    QFile f(folder + QLatin1Char('/') + ptr::kLangFolder + QStringLiteral("/CheckConnection%1.txt").arg(n));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    for (QString *msg : kMessages)
        *msg = in.atEnd() ? QString() : in.readLine();
}

void closeQuietly(DbConnection *db)
{
    try {
        db->close();
    } catch (const DbError &) {
    }
}

/// The engine's code for a login the server does not know (isc_login).
constexpr long LoginRefused = 335544472;

/// One attempt; the database's own words when it fails, and whether it refused the login.
QString tryConnect(DbConnection *db, bool *loginRefused)
{
    *loginRefused = false;
    try {
        db->open();
        return QString();
    } catch (const DbError &e) {
        *loginRefused = e.gdsCode() == LoginRefused;
        return errorText(e);
    } catch (const std::exception &e) {
        return errorText(e);
    }
}
} // namespace

QString MsgConnectionFailed = kDefaultMessages[0];
QString MsgFileMissing = kDefaultMessages[1];
QString MsgFirebirdMissing = kDefaultMessages[2];
QString MsgRemoteFailed = kDefaultMessages[3];
QString MsgCheckServer = kDefaultMessages[4];

void ResetConnectionMessages()
{
    for (int i = 0; i < 5; ++i)
        *kMessages[i] = kDefaultMessages[i];
}

bool IsLocalDatabasePath(const QString &Name)
{
    if (Name.startsWith(QLatin1Char('/')))
        return true;
    const qsizetype colons = Name.count(QLatin1Char(':'));
    const bool slash = Name.contains(QLatin1Char('/')) || Name.contains(QLatin1Char('\\'));
    if (colons == 0)
        return slash;
    if (colons > 1)
        return false;
    // One colon: a drive letter ("C:\data\PTR.FDB") is local; anything longer before the colon is
    // a server ("host:/path", "host/3050:/path").
    return slash && Name.indexOf(QLatin1Char(':')) == 1 && Name.at(0).isLetter();
}

bool OpenFirebirdControlPanel()
{
    // The server here is a system service with no control panel to start: there is nothing that
    // could fail, and the member goes on to correct the server's name.
    return true;
}

bool CheckDatabaseConnection(const QString &ConfFile)
{
    using namespace settings;
    DbConnection *db = dm->IBDatabase1;
    closeQuietly(db);

    IniFile ini(ConfFile, /*writeThrough=*/true, /*ownerOnly=*/true); // it holds the database password
    const QString folder = QFileInfo(ConfFile).absolutePath();
    QString name = DatabaseFile.read(ini);
    if (name.isEmpty()) {
        name = folder + QLatin1Char('/') + ptr::kDatabaseFileName;
        DatabaseFile.write(ini, name);
    }
    db->setDatabaseName(name);
    db->setUserName(DatabaseUser.read(ini));
    db->setPassword(DecodeText(DatabasePassword.read(ini), SettingsKey(ini)));

    const int language = settings::Language.read(ini);
    if (language > 0)
        loadConnectionMessages(folder, language);

    auto askLocation = [&](const QString &caption, const QString &prompt) {
        QString value = db->databaseName();
        if (!dialogs::inputQuery(caption, prompt, value))
            return false;
        db->setDatabaseName(value);
        DatabaseFile.write(ini, value);
        return true;
    };

    // A server that refused the login: the member gives the user name and password here, and
    // they are kept in the settings file (the password encoded), never typed in by hand there.
    auto askLogin = [&] {
        QString user = db->userName();
        if (!dialogs::inputQuery(MsgRemoteFailed, QStringLiteral("User name:"), user))
            return false;
        QString password;
        if (!dialogs::passwordQuery(MsgRemoteFailed, QStringLiteral("Password:"), password))
            return false;
        db->setUserName(user);
        db->setPassword(password);
        DatabaseUser.write(ini, user);
        DatabasePassword.write(ini, EncodeText(password, SettingsKey(ini)));
        return true;
    };

    bool cancelled = false;
    do {
        bool loginRefused = false;
        const QString error = tryConnect(db, &loginRefused);
        if (db->isOpen())
            break;
        dialogs::beep(1000, 100);
        const QString current = db->databaseName();
        if (IsLocalDatabasePath(current)) {
            if (!QFileInfo::exists(current)) {
                cancelled = !askLocation(MsgConnectionFailed, MsgFileMissing);
            } else {
                // The file is there but the engine refuses it (damaged, held by another program,
                // wrong login): retrying alone would beep forever, so say why and let the member stop.
                cancelled = dialogs::messageBox(QMessageBox::Critical, MsgConnectionFailed, error,
                                                QMessageBox::Retry | QMessageBox::Cancel)
                            != QMessageBox::Retry;
            }
        } else if (!OpenFirebirdControlPanel()) {
            cancelled = dialogs::messageBox(QMessageBox::Critical, QString(), MsgFirebirdMissing,
                                            QMessageBox::Cancel | QMessageBox::Retry)
                        != QMessageBox::Retry;
        } else {
            // The server's own words say what is wrong (its name, the path, the login).
            cancelled = !askLocation(MsgRemoteFailed, error.isEmpty() ? MsgCheckServer
                                                                      : MsgCheckServer + QStringLiteral("\n\n") + error);
            if (!cancelled && loginRefused)
                cancelled = !askLogin();
        }
        dialogs::pause(1000);
    } while (!cancelled);

    const bool connected = db->isOpen();
    closeQuietly(db);
    ini.updateFile();
    return connected;
}
