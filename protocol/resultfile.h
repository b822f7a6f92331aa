// Writing result files so that a reader never takes a half-written one for a finished one.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace ptr::detail {

/** Writes data to a new temporary file in folder (a name isTemporaryResultName() accepts)
 *  and hands its path to place(), which moves it to its final name. The temporary file is
 *  removed when writing or place() fails. */
bool writeThenPlace(const QString &folder, const QByteArray &data,
                    const std::function<bool(const QString &tempPath, QString *error)> &place,
                    QString *error);

/** Moves from over to, replacing an existing file. */
bool renameReplacing(const QString &from, const QString &to, QString *error);

enum class PlaceResult { Done, Exists, Failed };

/** Moves from over to only when to does not exist yet (atomically). */
PlaceResult renameNoReplace(const QString &from, const QString &to, QString *error);

} // namespace ptr::detail
