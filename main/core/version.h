#pragma once

#include <QString>

/// The four numbers of a program file's version block.
struct FileVersionInfo
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
};

/// The version block compiled into FileName; all 0 when the file has none or cannot be read.
FileVersionInfo GetFileVersion(const QString &FileName);
/// "Version %d.%d (Build %d.%d)" of GetFileVersion.
QString VersionString(const QString &FileName);
