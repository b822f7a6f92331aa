#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString &name)
{
    // The lock records the application name, and a later start takes a lock whose recorded name is
    // not the holder's executable for a left-over one. Before the application object exists the
    // name is empty, so give it the executable's name now.
    if (QCoreApplication::applicationName().isEmpty()) {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (!exe.isEmpty())
            QCoreApplication::setApplicationName(QFileInfo(exe).fileName());
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return;
    m_fileName = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_fileName);
    // A running instance may run for days: only a dead holder makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    m_held = m_lock->tryLock(0);
    m_another = !m_held && m_lock->error() == QLockFile::LockFailedError;
}
