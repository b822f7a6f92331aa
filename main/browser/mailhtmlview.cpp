#include "main/browser/mailhtmlview.h"

#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"

#include <QBuffer>
#include <QHash>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

const QByteArray MailHtmlView::Scheme = QByteArrayLiteral("ptrmail");

namespace {

/// Hands out the bodies of the views from memory, by a path no page can guess.
class MailSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    static MailSchemeHandler *of(QWebEngineProfile *profile)
    {
        if (auto *h = profile->urlSchemeHandler(MailHtmlView::Scheme))
            return static_cast<MailSchemeHandler *>(const_cast<QWebEngineUrlSchemeHandler *>(h));
        auto *h = new MailSchemeHandler(profile);
        profile->installUrlSchemeHandler(MailHtmlView::Scheme, h);
        return h;
    }

    QHash<QString, QByteArray> bodies;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto it = bodies.constFind(job->requestUrl().path());
        if (job->requestMethod() != "GET" || it == bodies.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*it);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }
};

bool isOwnContent(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String(MailHtmlView::Scheme) || scheme == QLatin1String("data")
        || scheme == QLatin1String("about");
}

bool isWebAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

/// A mail fetches nothing by itself: no remote images (they tell the sender the mail was read),
/// no local files, no resources of the program.
class MailRequestGate : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!isOwnContent(info.requestUrl()))
            info.block(true);
    }
};

void openWithAds(const QUrl &url, QWidget *view)
{
    if (!isWebAddress(url))
        return;
    TDlgBrowser *w = TDlgBrowser::CreateWithAds(url.toString(), view->window()->windowTitle());
    w->show();
}

/// Takes a new window the mail asks for without ever loading it: the engine names only the
/// address there, so the window's first navigation tells a clicked link (opened with ads) from a
/// form, which must not send its fields anywhere.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile *profile, MailHtmlView *view) : QWebEnginePage(profile, view), m_view(view)
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && !m_decided) {
            m_decided = true;
            if (type == NavigationTypeLinkClicked)
                openWithAds(url, m_view);
            deleteLater();
        }
        return false;
    }

private:
    MailHtmlView *m_view;
    bool m_decided = false;
};

/// The mail's page: it navigates only to its own content; a clicked link opens elsewhere, and a
/// form is never submitted.
class MailPage : public QWebEnginePage
{
public:
    MailPage(QWebEngineProfile *profile, MailHtmlView *view) : QWebEnginePage(profile, view), m_view(view)
    {
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        setUrlRequestInterceptor(new MailRequestGate(this));
        // A link with a target asks for a new window: it opens with ads as well; a form with a
        // target goes nowhere.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            request.openIn(new NewWindowCatcher(this->profile(), m_view));
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool) override
    {
        if (type == NavigationTypeLinkClicked) {
            openWithAds(url, m_view);
            return false;
        }
        if (type == NavigationTypeFormSubmitted)
            return false;
        // Redirects and refreshes of the mail go nowhere.
        return isOwnContent(url);
    }
    // What the engine says about a mail (blocked images and the like) is of no use in the log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    MailHtmlView *m_view;
};

} // namespace

void MailHtmlView::registerScheme()
{
    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // A unique origin of its own, with no access to local files or to other origins.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

MailHtmlView::MailHtmlView(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new MailPage(browserprofile::profile(), this));
}

MailHtmlView::~MailHtmlView()
{
    forgetBody();
}

void MailHtmlView::forgetBody()
{
    if (m_servedPath.isEmpty())
        return;
    if (QWebEngineProfile *p = page()->profile(); p && p->urlSchemeHandler(Scheme))
        MailSchemeHandler::of(p)->bodies.remove(m_servedPath);
    m_servedPath.clear();
}

bool MailHtmlView::fitsSetHtml(const QByteArray &utf8)
{
    // The address's head ("data:text/html;charset=UTF-8,") with room to spare.
    qsizetype size = 256;
    for (const char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        size += plain ? 1 : 3;
    }
    return size <= SetHtmlLimit;
}

void MailHtmlView::showMail(const QString &html)
{
    forgetBody();
    // Never from a file: the mail stays in memory, and relative addresses resolve to our scheme.
    const QUrl base(QString::fromLatin1(Scheme) + QStringLiteral(":/mail/"));
    QByteArray body = html.toUtf8();
    if (fitsSetHtml(body)) {
        setHtml(html, base);
        return;
    }
    m_servedPath = QStringLiteral("/mail/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The byte order mark makes it UTF-8, whatever charset the mail's own head names.
    body.prepend("\xEF\xBB\xBF");
    MailSchemeHandler::of(page()->profile())->bodies.insert(m_servedPath, body);
    load(QUrl(QString::fromLatin1(Scheme) + QLatin1Char(':') + m_servedPath));
}
