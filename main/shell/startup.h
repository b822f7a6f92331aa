#pragma once

#include <QString>

/**
 * The start-up from the splash window to the shown main window, for the program folder (where
 * ptrkelvane.conf lies). True when the main window runs in Idle mode and the message loop should
 * follow; false when the start ended (cancelled, or the database upgraded), with nothing of it
 * left. After the loop, FinishProgram frees the main window and the data module.
 */
bool StartProgram(const QString &programFolder);
void FinishProgram();

/**
 * The whole run once the application exists: StartProgram, the message loop for as long as the
 * main window lives, FinishProgram. The program ends only through the main window's close: the
 * last other window closed keeps it running, and a quit from anywhere else (the session's end,
 * the platform) closes the main window by its close rules. Returns the exit code.
 */
int RunProgram(const QString &programFolder);

/**
 * A close request from outside (log-out, terminal closed, Ctrl+C): closes the main window as its
 * close box does, also while it is hidden, so the settings are written and the database committed
 * and closed. During the start-up a box that waits for the member is cancelled, and the main
 * window closes as soon as it is shown.
 */
void RequestClose();

/// The message box after an upgrade of an older database.
inline const QString MsgStructureUpdated = QStringLiteral("Database structure updated!\nRestart program, please!");
