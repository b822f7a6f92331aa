#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

/// Shows a mail's HTML from memory: page scripts off, no access to local files or the network
/// beyond what a click opens; a clicked link opens a browser window with ads.
class MailHtmlView : public QWidget
{
    Q_OBJECT
public:
    explicit MailHtmlView(QWidget *parent = nullptr);
    /// Shows html (any size) in place of what was shown.
    void showMail(const QString &html);
};
