/*
 * Builds a Payment or Search settings page from two static tables: kGroups gives each service box
 * its caption, two description lines and the names of its link labels, and kLinks maps each label
 * name to the address it opens. The constructor makes one group box for each group of the
 * requested kind, and every link label it creates carries its table name as object name and is
 * registered in LinkLabels with the page as its event filter. The filter underlines a link while
 * the pointer is over it and, on a mouse release, looks up the address by the label's object name
 * and hands it to the desktop.
 */
#include "main/settings/linkpages.h"

#include "main/settings/dSettings.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The payment and search pages' addresses: our own data, one row per link label.
struct LinkRow
{
    const char *label;
    const char *address;
};
// linkAddress returns the first row whose label matches, so a label name repeated here would never
// reach its later rows; several labels may share one address.
const LinkRow kLinks[] = {
    {"Label11", "https://www.e-gold.com/newacct/newaccount.asp?cid=ptrkelvane"},
    {"Label19", "https://www.e-gold.com/acct/login.html"},
    {"Label18", "https://www.omnicoin.com/signup.php?ref=ptrkelvane"},
    {"Label13", "https://www.stormpay.com/stormpay/user/signup.cgi?referrer=ptrkelvane"},
    {"Label20", "https://www.stormpay.com/stormpay/user/login.cgi"},
    {"Label15", "https://www.moneybookers.com/app/?rid=ptrkelvane"},
    {"Label21", "https://www.moneybookers.com/app/login.pl"},
    {"Label25", "https://www.search-wallet.com/signup.php?ref=ptrkelvane"},
    {"Label27", "https://www.gofeed.com/signup.php?ref=ptrkelvane"},
    {"Label30", "https://www.blazerunner.com/signup.php?ref=ptrkelvane"},
    {"Label26", "https://www.ptr-kelvane.com/search.html"},
    {"Label29", "https://www.ptr-kelvane.com/search.html"},
    {"Label32", "https://www.ptr-kelvane.com/search.html"},
};
// Only the visible text of a group's middle link; the click still opens the address kLinks gives
// that middle label.
const char *const kExchangeDomain = "omnicoin.com";

// One group box: left names the sign-up link, right the log-in or search link, and middle an
// optional third link (nullptr for none). Each name needs a kLinks row, or its click gets an empty
// address.
struct Group
{
    TLinkPage::Kind page;
    const char *caption;
    const char *text1;
    const char *text2;
    const char *left;
    const char *right;
    const char *middle;
};
const Group kGroups[] = {
    {TLinkPage::Payment, "e-gold", "Most popular international paying processor.",
     "You can't draw your money directly but you can use third pary exchange services, one the best one is:",
     "Label11", "Label19", "Label18"},
    {TLinkPage::Payment, "Stormpay", "Iinternational clone of famous PayPal!",
     "If you are not too concerned about higher fees this one is the best!", "Label13", "Label20", nullptr},
    {TLinkPage::Payment, "Moneybookers", "Probably the best!", "Europe based, small fees and great possibilities!",
     "Label15", "Label21", nullptr},
    {TLinkPage::Search, "Search-Wallet", "The best click value in the world.",
     "Very easy to reach $5 minimum for payout needed.", "Label25", "Label26", nullptr},
    {TLinkPage::Search, "GoFeed", "Here you can advertise with your PTC also.",
     "You can get paid every month with no minimum.", "Label27", "Label29", nullptr},
    {TLinkPage::Search, "Blazerunner", "Clicks from almost every country counts here.",
     "Minimum $15, not so easy to reach.", "Label30", "Label32", nullptr},
};

} // namespace

// A linear scan with an exact, case-sensitive comparison of names; an unknown name such as
// "Label99" gives an empty QString.
QString TLinkPage::linkAddress(const QString &labelName)
{
    for (const LinkRow &l : kLinks)
        if (labelName == QLatin1String(l.label))
            return QString::fromLatin1(l.address);
    return QString();
}

TLinkPage::TLinkPage(Kind kind, ActionUpdater &updater)
    : TSettingsPage(kind == Payment ? "TabSheet4" : "TabSheet5", updater)
{
    const bool payment = kind == Payment;
    auto *row = new QHBoxLayout(this);
    setColor(this, QPalette::Window, payment ? Cream : QColor(Qt::white));
    // Gives every link the same bold, centred, pointing-hand look and appends it to LinkLabels;
    // eventFilter treats only labels in that list as links.
    auto link = [this](const char *name, const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setCursor(Qt::PointingHandCursor);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->installEventFilter(this);
        LinkLabels << l;
        return l;
    };
    // Only the groups of this page's kind are built, so Payment gets the first three and Search
    // the last three, each as one column of the row.
    for (const Group &g : kGroups) {
        if (g.page != kind)
            continue;
        auto *box = new QGroupBox(QString::fromLatin1(g.caption), this);
        setColor(box, QPalette::Window, payment ? Cream : QColor(Qt::white));
        setColor(box, QPalette::WindowText, payment ? QColor(255, 0, 0) : QColor(0, 0, 255));
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        auto *l = new QVBoxLayout(box);
        // The descriptions turn off the bold font and coloured caption the box passes down, and
        // use black 7-point text instead.
        for (const char *t : {g.text1, g.text2}) {
            auto *d = new QLabel(QString::fromLatin1(t), box);
            d->setWordWrap(true);
            d->setAlignment(Qt::AlignCenter);
            QFont f = d->font();
            f.setBold(false);
            f.setPointSize(7);
            d->setFont(f);
            setColor(d, QPalette::WindowText, Qt::black);
            l->addWidget(d);
        }
        // In kGroups only the first group has a middle link.
        if (g.middle)
            l->addWidget(link(g.middle, QString::fromLatin1(kExchangeDomain), box));
        l->addStretch();
        auto *links = new QHBoxLayout;
        links->addWidget(link(g.left, QStringLiteral("Sign-up!"), box));
        links->addWidget(link(g.right, payment ? QStringLiteral("Log-in!") : QStringLiteral("Search!"), box));
        l->addLayout(links);
        row->addWidget(box);
    }
}

void TLinkPage::LinkClick(const QString &labelName) { TdlgSettings::openWithDesktop(QUrl(linkAddress(labelName))); }

// Handles only registered link labels: Enter and Leave switch the underline, and a release of any
// mouse button opens the link and returns true so the label does not process the release itself;
// everything else goes to the base filter.
bool TLinkPage::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *label = qobject_cast<QLabel *>(watched); label && LinkLabels.contains(label)) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            QFont f = label->font();
            f.setUnderline(event->type() == QEvent::Enter);
            label->setFont(f);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            LinkClick(label->objectName());
            return true;
        }
    }
    return TSettingsPage::eventFilter(watched, event);
}
