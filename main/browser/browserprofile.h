#pragma once

#include <QString>

class QWebEngineProfile;

/**
 * @short The embedded browser of the main program: what must happen before the QApplication
 * exists, and the one profile every browser window and mail view shares.
 *
 * The profile is persistent (named "ptrkelvane"): its files lie in the user's own data folder
 * (~/.local/share/ptrkelvane/QtWebEngine/ptrkelvane, the cache under ~/.cache), not in the
 * program folder. Its cookies, the member's site logins, live in the store the companions
 * share (platform/gui/web/sitelogins), so a login lasts from one run to the next and holds in
 * all four programs.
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
/// whose cookies are in the shared store by then. A later profile() makes a new one.
void release();

} // namespace browserprofile
