#include "common/browser.h"
#include "common/procedure.h"
#include "platform/gui/web/sitelogins.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>

namespace ptr {

namespace {
// Runs in the isolated world, so a page's own scripts cannot replace what we call.
const QString kOuterHtmlScript = QStringLiteral(
    "(function(){var e=document.getElementsByTagName('html')[0];"
    "return e?e.outerHTML:'';})()");
// The same, but only when the document changed since the last call in this document (else
// false): an observer of our own notes every change of nodes, attributes and texts, which is
// all the outer HTML is made of. A new document starts without one, and gets it once it has
// loaded: watching the parser build a large page would slow it down. With the text comes
// whether the document is a held one that has finished loading.
const QString kChangedOuterHtmlScript = QStringLiteral(
    "(function(){var w=window.companionWatch;if(w&&!w.changed)return false;"
    "var done=document.readyState=='complete';"
    "if(!w&&done){w={};new MutationObserver(function(){w.changed=true;})"
    ".observe(document,{subtree:true,childList:true,attributes:true,characterData:true});"
    "window.companionWatch=w;}"
    "if(w)w.changed=false;var e=document.getElementsByTagName('html')[0];"
    "return [e?e.outerHTML:'',!!window.companionHold&&done];})()");
// The engine answers every script request, at the latest when the page goes away; the
// bound only keeps a lost answer from hanging the window.
constexpr int kScriptAnswerBoundMs = 10000;

const QString kHoldScriptName = QStringLiteral("companion-hold-layout");
// An adopted sheet is no node of the document, so the page text stays what the site sent.
const QString kHoldScript = QStringLiteral(
    "(function(){try{var s=new CSSStyleSheet();s.replaceSync('html{display:none !important}');"
    "document.adoptedStyleSheets=document.adoptedStyleSheets.concat([s]);window.companionHold=s;}"
    "catch(e){}})()");
const QString kShowScript = QStringLiteral(
    "(function(){var s=window.companionHold;if(s){window.companionHold=null;"
    "document.adoptedStyleSheets=document.adoptedStyleSheets.filter(function(x){return x!==s;});}})()");
} // namespace

CompanionBrowser::CompanionBrowser(QWidget *parent)
    : QWebEngineView(parent)
    , m_logins(sitelogins::attach(page()->profile()))
{
    connect(page(), &QWebEnginePage::loadStarted, this, &CompanionBrowser::onLoadStarted);
    connect(page(), &QWebEnginePage::loadFinished, this, &CompanionBrowser::onLoadFinished);
}

void CompanionBrowser::navigate(const QString &address)
{
    // While an episode runs the engine folds a new navigation into it and reports no
    // second start; its end is then the end of ours.
    m_awaitingStart = !page()->isLoading();
    m_state = Loading;
    // A login another program made a moment ago counts for this load.
    m_logins->refresh();
    load(QUrl(address));
}

void CompanionBrowser::onLoadStarted()
{
    m_awaitingStart = false;
    m_state = Loading;
}

void CompanionBrowser::onLoadFinished(bool)
{
    if (m_awaitingStart)
        return;
    m_state = Complete;
    emit documentComplete();
}

QString CompanionBrowser::GetSource()
{
    const QVariant value = evaluate(kOuterHtmlScript);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString CompanionBrowser::watchedSource()
{
    const QVariant value = evaluate(kChangedOuterHtmlScript);
    if (value.typeId() == QMetaType::Bool)
        return m_watchedText;
    const QVariantList answer = value.toList();
    const bool whole = value.typeId() == QMetaType::QVariantList && answer.size() == 2
        && answer.at(0).typeId() == QMetaType::QString;
    m_watchedText = whole ? answer.at(0).toString() : QString();
    m_heldPageLoaded = whole && answer.at(1).toBool();
    ++m_watchedVersion;
    return m_watchedText;
}

void CompanionBrowser::expectLoad()
{
    m_awaitingStart = true;
    m_state = Loading;
}

std::optional<QByteArray> CompanionBrowser::download(const QString &address,
                                                     const std::function<bool()> &stopped)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    m_logins->refresh();
    static const QString kName = QStringLiteral("message");
    QPointer<QWebEngineDownloadRequest> request;
    const QMetaObject::Connection connection = connect(
        page()->profile(), &QWebEngineProfile::downloadRequested, this,
        [&](QWebEngineDownloadRequest *offered) {
            if (request || offered->page() != page())
                return;
            request = offered;
            offered->setDownloadDirectory(folder.path());
            offered->setDownloadFileName(kName);
            offered->accept();
        });
    page()->download(QUrl(address), kName);
    // A request that the engine never offers (an address it refuses) must not hang the run.
    QElapsedTimer clock;
    clock.start();
    // An interrupted download may count as resumable, and so not as finished: it has failed.
    const auto ended = [&] {
        return request->isFinished()
            || request->state() == QWebEngineDownloadRequest::DownloadInterrupted;
    };
    while (!stopped() && (request ? !ended() : clock.elapsed() < kScriptAnswerBoundMs))
        pauseWithEvents(1);
    disconnect(connection);
    if (!request)
        return std::nullopt;
    // Chromium ends a download whose answer is not a success as interrupted.
    const bool whole = request->state() == QWebEngineDownloadRequest::DownloadCompleted
        && (request->totalBytes() < 0 || request->receivedBytes() == request->totalBytes());
    if (!request->isFinished())
        request->cancel();
    if (!whole)
        return std::nullopt;
    QFile file(folder.filePath(kName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void CompanionBrowser::holdLayout()
{
    if (m_layoutHeld)
        return;
    QWebEngineScript hold;
    hold.setName(kHoldScriptName);
    hold.setSourceCode(kHoldScript);
    hold.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hold.setWorldId(QWebEngineScript::ApplicationWorld);
    hold.setRunsOnSubFrames(false);
    page()->scripts().insert(hold);
    m_layoutHeld = true;
}

void CompanionBrowser::releaseLayout(bool showCurrent)
{
    if (!m_layoutHeld)
        return;
    const QList<QWebEngineScript> holds = page()->scripts().find(kHoldScriptName);
    for (const QWebEngineScript &hold : holds)
        page()->scripts().remove(hold);
    m_layoutHeld = false;
    if (showCurrent)
        page()->runJavaScript(kShowScript, QWebEngineScript::ApplicationWorld);
}

QVariant CompanionBrowser::evaluate(const QString &script)
{
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [answer](const QVariant &v) {
                              answer->value = v;
                              answer->done = true;
                          });
    QElapsedTimer clock;
    clock.start();
    while (!answer->done && clock.elapsed() < kScriptAnswerBoundMs)
        pauseWithEvents(1);
    return answer->done ? answer->value : QVariant();
}

} // namespace ptr
