#pragma once

#include <QString>

/// Where the main program's files lie: one value for the run. The main window fills it from the
/// folder it was started in; the windows that open a file of the program folder, or the mail
/// accounts' key, read it here instead of reaching into the main window.
struct ProgramPaths
{
    /// The program folder: ptrkelvane.conf, Data/, Outbox/, Earnings/, the companions, the help page.
    QString folder;
    /// The key of the mail accounts' stored passwords; empty: the default file.
    QString accountKeyFile;

    /// The value of this run (a window under test may be given a folder of its own here).
    static ProgramPaths &current();
    /// The program folder of this run; the executable's folder until one was set.
    static QString programFolder();
};
