#include "main/browser/browserprofile.h"

#include "main/browser/mailhtmlview.h"

#include "platform/gui/browsersandbox.h"
#include "platform/gui/web/sitelogins.h"

#include <QApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace browserprofile {

namespace {
QWebEngineProfile *g_profile = nullptr;
QString g_storageFolder;
} // namespace

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    browsersandbox::turnOffForRoot();
    MailHtmlView::registerScheme();
}

QWebEngineProfile *profile()
{
    if (g_profile)
        return g_profile;
    g_profile = new QWebEngineProfile(QStringLiteral("ptrkelvane"));
    if (!g_storageFolder.isEmpty()) {
        g_profile->setPersistentStoragePath(g_storageFolder + QStringLiteral("/storage"));
        g_profile->setCachePath(g_storageFolder + QStringLiteral("/cache"));
    }
    // The cookies are the member's site logins, which the companions share: they are kept in
    // the shared store alone, so no copy of the profile's own can bring back a stale login.
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    sitelogins::attach(g_profile);
    // No page of ours, remote or from memory, reads local files.
    g_profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    return g_profile;
}

void setStorageFolder(const QString &folder) { g_storageFolder = folder; }

void release()
{
    if (!g_profile)
        return;
    // A page must go before its profile.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *view = qobject_cast<QWebEngineView *>(w);
        if (view && view->page() && view->page()->profile() == g_profile)
            windows << view->window();
    }
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
    sitelogins::attach(g_profile)->flush();
    delete g_profile;
    g_profile = nullptr;
}

} // namespace browserprofile
