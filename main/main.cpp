// The program block of ptrkelvane: one instance, the application, then the start-up and the loop.

#include "main/browser/browserprofile.h"
#include "main/shell/mForm.h"
#include "main/shell/startup.h"

#include "platform/singleinstance.h"

#include "platform/gui/closesignals.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {
/// The embedded engine keeps its lock files in /tmp/firebird, which a normal user often may not
/// write; then a folder of the user's own takes its place.
void prepareFirebirdLock()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    const QByteArray standard = "/tmp/firebird";
    const bool usable = QFileInfo::exists(QString::fromLatin1(standard)) ? ::access(standard.constData(), W_OK | X_OK) == 0
                                                                         : ::access("/tmp", W_OK | X_OK) == 0;
    if (usable)
        return;
    const QString base = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") ? QStringLiteral("/tmp")
                                                                        : qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = base + QStringLiteral("/ptrkelvane-firebird-%1").arg(::getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("FIREBIRD_LOCK", folder.toLocal8Bit());
}

} // namespace

int main(int argc, char *argv[])
{
    // One instance per user; when the lock cannot be made at all, the start goes on.
    SingleInstance instance(QStringLiteral("Orlenta PTR-Kelvane"));
    if (instance.anotherRunning())
        return 0;

    // The embedded browser's settings and schemes are fixed before the application exists.
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    dialogs::setApplicationTitle(QStringLiteral("PTR Kelvane - Orlenta Software"));
    // The help command finds its help beside the program; there is no application help file to set.

    // The end of the session closes the main window as its close box does.
    closesignals::install(&app, RequestClose);
    prepareFirebirdLock();
    return RunProgram(QCoreApplication::applicationDirPath());
}
