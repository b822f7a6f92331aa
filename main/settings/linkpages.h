#pragma once

#include "main/settings/settingspage.h"

class QLabel;

/// Payment accounts or Search engines: three services each, with links to sign up and to log in
/// or search, opened with the desktop.
class TLinkPage : public TSettingsPage
{
    Q_OBJECT
public:
    enum Kind { Payment, Search };
    TLinkPage(Kind kind, ActionUpdater &updater);

    /// The address of a link label by its name; empty for none.
    static QString linkAddress(const QString &labelName);
    void LinkClick(const QString &labelName);

    QList<QLabel *> LinkLabels;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
