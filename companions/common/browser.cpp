#include "common/browser.h"
#include "common/procedure.h"

#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

namespace ptr {

namespace {
// Runs in the isolated world, so a page's own scripts cannot replace what we call.
const QString kOuterHtmlScript = QStringLiteral(
    "(function(){var e=document.getElementsByTagName('html')[0];"
    "return e?e.outerHTML:'';})()");
// The engine answers every script request, at the latest when the page goes away; the
// bound only keeps a lost answer from hanging the window.
constexpr int kScriptAnswerBoundMs = 10000;
} // namespace

CompanionBrowser::CompanionBrowser(QWidget *parent)
    : QWebEngineView(parent)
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
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page()->runJavaScript(kOuterHtmlScript, QWebEngineScript::ApplicationWorld,
                          [answer](const QVariant &v) {
                              answer->value = v;
                              answer->done = true;
                          });
    QElapsedTimer clock;
    clock.start();
    while (!answer->done && clock.elapsed() < kScriptAnswerBoundMs)
        pauseWithEvents(1);
    if (!answer->done || answer->value.typeId() != QMetaType::QString)
        return QString();
    return answer->value.toString();
}

} // namespace ptr
