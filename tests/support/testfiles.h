#pragma once

// Files for the tests: write a fixture (folders made on the way), read one back.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testfiles {

/// Writes data to path, making its folder first; fails the running test when it cannot.
inline void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path + QStringLiteral(": ") + f.errorString()));
    QCOMPARE(f.write(data), qint64(data.size()));
}

/// The whole file; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The whole file as UTF-8 text; empty when it cannot be read.
inline QString readText(const QString &path) { return QString::fromUtf8(readBytes(path)); }

} // namespace testfiles
