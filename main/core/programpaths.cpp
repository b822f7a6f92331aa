/*
 * One function-local ProgramPaths for the run; an empty folder means the executable's folder.
 */
#include "main/core/programpaths.h"

#include <QCoreApplication>

ProgramPaths &ProgramPaths::current()
{
    static ProgramPaths paths;
    return paths;
}

QString ProgramPaths::programFolder()
{
    const QString &folder = current().folder;
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}
