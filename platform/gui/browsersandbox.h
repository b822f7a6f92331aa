#pragma once

/**
 * @short The embedded browser's sandbox, which the browser refuses to run as root: it then
 * ends the program at once. A program that embeds the browser calls this before its
 * QApplication exists.
 */
namespace browsersandbox {

/// As root (effective user id 0) turns the sandbox off for this program and the browser
/// processes it starts, and says so in one line on stderr; a normal user keeps it.
/// True when it is off.
bool turnOffForRoot();

} // namespace browsersandbox
