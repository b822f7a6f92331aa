#pragma once

// A benchmark of the companions writes only under a temporary folder. Their program folder is
// the folder of the executable (Earnings/, Inbox/, Tmp/ are made there), and the site logins lie
// in the user's data folder: so the benchmark runs as a copy of itself in a temporary folder,
// with a temporary data folder, which go when it ends.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace benchfolder {

/// In the first process: runs the copy and gives its exit code. In the copy: -1 (go on).
inline int runAsTemporaryCopy(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("PTR_BENCH_COPY"))
        return -1;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString copy = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!folder.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy)
        || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
        std::fprintf(stderr, "no temporary copy of the benchmark\n");
        return 2;
    }
    qputenv("PTR_BENCH_COPY", "1");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
    return QProcess::execute(copy, app.arguments().mid(1));
}

} // namespace benchfolder
