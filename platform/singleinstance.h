#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

/**
 * @short One running instance per user: a lock file of the given name in the user's runtime folder.
 *
 * The lock is held while the object lives and is freed by the system when the process ends, even
 * after a crash (a lock left by a dead process is taken over).
 */
class SingleInstance
{
public:
    explicit SingleInstance(const QString &name);

    /// Another live process holds the lock.
    bool anotherRunning() const { return m_another; }
    /// This process holds it. Neither is true when the lock could not be made at all.
    bool held() const { return m_held; }
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
    bool m_another = false;
};
