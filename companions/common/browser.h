// The embedded browser of the companions: navigation with a ready state that a poll can
// rely on, and the page text taken synchronously. Its site logins are the member's shared ones
// (platform/gui/web/sitelogins).
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <optional>

namespace sitelogins {
class ProfileLogins;
}

namespace ptr {

class CompanionBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    enum ReadyState { Uninitialized = 0, Loading = 1, Interactive = 3, Complete = 4 };

    explicit CompanionBrowser(QWidget *parent = nullptr);

    /** Starts loading `address`; the ready state leaves Complete at once, not only when the
     *  engine reports the start, so a wait right after this call really waits. */
    void navigate(const QString &address);

    ReadyState readyState() const { return m_state; }

    /** Outer HTML of the document's first html element; empty on any failure (no document,
     *  no html element, a script error, no answer). Lets events run while it waits. */
    QString GetSource();

    /** The page text as GetSource gives it, read anew only when the document is not the one
     *  of the last call or something in it has changed since; otherwise the text of the last
     *  call. A poll of a large page that stays as it is then costs the engine next to nothing. */
    QString watchedSource();
    /** Rises whenever watchedSource has read a new text. */
    quint64 watchedSourceVersion() const { return m_watchedVersion; }
    /** The last text watchedSource read came from a held document that had finished loading.
     *  (The ready state alone may still speak of the document before it.) */
    bool heldPageLoaded() const { return m_heldPageLoaded; }

    /** Result of `script`, run in the isolated world (the page's scripts cannot replace what
     *  it calls); an invalid QVariant on any failure. Lets events run while it waits. */
    QVariant evaluate(const QString &script);

    /** Marks a load that the page itself starts (a form sent by a click) as awaited, so a
     *  page wait right after the click waits for it. */
    void expectLoad();

    /** Downloads `address` through this browser's profile, so the site's cookies go with
     *  it. The body, or nullopt unless the server answered with success and the whole body
     *  came; `stopped` ends the wait early. */
    std::optional<QByteArray> download(const QString &address, const std::function<bool()> &stopped);

    /** Keeps the documents loaded from now on out of layout and painting (a style sheet of
     *  our own, outside the page's markup, hides the whole document) until released. The
     *  engine lays out a whole page once it has loaded, which for a page of a megabyte takes
     *  about a second, and a script such as GetSource waits behind it; a held page is read
     *  as soon as it is parsed. */
    void holdLayout();
    /** Ends the hold for the documents to come; with `showCurrent` the current document is
     *  laid out and shown too (otherwise it stays hidden until the next navigation replaces
     *  it, which then need not wait for its layout). */
    void releaseLayout(bool showCurrent);
    bool layoutHeld() const { return m_layoutHeld; }

signals:
    /** The document finished loading (also with an error page). */
    void documentComplete();

private:
    void onLoadStarted();
    void onLoadFinished(bool ok);

    sitelogins::ProfileLogins *m_logins;
    ReadyState m_state = Uninitialized;
    // The engine reports one start per loading episode; a finish that arrives before the
    // start of the episode we asked for belongs to an earlier one.
    bool m_awaitingStart = false;
    bool m_layoutHeld = false;
    QString m_watchedText;
    quint64 m_watchedVersion = 0;
    bool m_heldPageLoaded = false;
};

} // namespace ptr
