#pragma once

#include <QString>

/// The five texts of the connection check; a connection message file may replace them.
extern QString MsgConnectionFailed;
extern QString MsgFileMissing;
extern QString MsgFirebirdMissing;
extern QString MsgRemoteFailed;
extern QString MsgCheckServer;

/// Puts the five texts back to their built-in values.
void ResetConnectionMessages();

/**
 * Sets the data module's database name and login from the settings file ConfFile and tries to
 * connect until that succeeds or the member cancels; leaves the database closed. True when the
 * last attempt connected.
 */
bool CheckDatabaseConnection(const QString &ConfFile);

/// A file the embedded engine opens (true), or a name on a database server (false).
bool IsLocalDatabasePath(const QString &Name);

/// Starts the database server's control panel; there is none on this platform, which counts as
/// started, so an unreachable server leads to the box that asks for its name.
bool OpenFirebirdControlPanel();

