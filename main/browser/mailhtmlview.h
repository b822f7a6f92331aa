#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

/// Shows a mail's HTML from memory: page scripts off, no access to local files or the network
/// beyond what a click opens; a clicked link opens a browser window with ads.
class MailHtmlView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit MailHtmlView(QWidget *parent = nullptr);
    ~MailHtmlView() override;
    /// Shows html (any size) in place of what was shown.
    void showMail(const QString &html);

    /// The scheme that serves mails too large for setHtml from memory. Registered before the
    /// QApplication exists (browserprofile::prepareApplication does it).
    static const QByteArray Scheme;
    static void registerScheme();
    /// setHtml hands the body on as a data: address of 2 MB at most, percent-encoded (up to
    /// three characters a byte); a body whose address would be longer is served by our scheme.
    static constexpr qsizetype SetHtmlLimit = 2 * 1024 * 1024;
    static bool fitsSetHtml(const QByteArray &utf8);

private:
    void forgetBody();
    QString m_servedPath; ///< the path under Scheme of the body shown now, if served there
};
