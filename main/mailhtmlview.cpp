#include "mailhtmlview.h"

// Placeholder until the web view is built: callers compile against the interface above.
MailHtmlView::MailHtmlView(QWidget *parent) : QWidget(parent) {}

void MailHtmlView::showMail(const QString &) {}
