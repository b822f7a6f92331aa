#include "protocol/resultfile.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ptr::detail {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

bool writeThenPlace(const QString &folder, const QByteArray &data,
                    const std::function<bool(const QString &, QString *)> &place, QString *error)
{
    // A hidden name that ends in ".tmp": no import walk takes it for a result.
    QTemporaryFile file(folder + QStringLiteral("/.ptr-XXXXXX.tmp"));
    if (!file.open()) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        setError(error, file.errorString());
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    file.close();
    if (!place(file.fileName(), error))
        return false;
    file.setAutoRemove(false);
    return true;
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    return true;
}

PlaceResult renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return PlaceResult::Done;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        // File systems without RENAME_NOREPLACE: a hard link fails just as atomically on an
        // existing name.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return PlaceResult::Done;
        }
        err = errno;
    }
    if (err == EEXIST)
        return PlaceResult::Exists;
    setError(error, systemError(err));
    return PlaceResult::Failed;
}

} // namespace ptr::detail
