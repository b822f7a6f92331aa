#pragma once

#include <QString>

class QWebEngineProfile;

/**
 * @short The embedded browser of the main program: what must happen before the QApplication
 * exists, and the one profile every browser window and mail view shares.
 *
 * The profile is persistent (named "ptrkelvane"), so cookies and site logins last from one run
 * to the next. Its files lie in the user's own data folder
 * (~/.local/share/ptrkelvane/QtWebEngine/ptrkelvane, the cache under ~/.cache), not in the
 * program folder: cookies are the member's logins and stay private to the user.
 */
namespace browserprofile {

/// Before the QApplication: shared OpenGL contexts, the sandbox off as root, and the URL scheme
/// of the mail view.
void prepareApplication();

/// The shared profile, made at first use.
QWebEngineProfile *profile();

/// Keeps the profile's files (storage and cache) in folder instead; before the first profile().
void setStorageFolder(const QString &folder);

/// Program end: frees every window that still shows a page of the profile, then the profile,
/// which writes its cookies out. A later profile() makes a new one.
void release();

} // namespace browserprofile
