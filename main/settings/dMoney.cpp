/*
 * Builds the earnings dialog: two matching groups, Cash and Points, each with five labelled edits
 * bound through one DbRowBinder to columns of the current dsPTR row. A single lambda builds both
 * groups and fills the Cash or Points array in label order, so index 4 is always the read-only
 * balance. The buttons only accept or reject; nothing in this dialog posts.
 */
#include "main/settings/dMoney.h"

#include "main/widgets/dbbinder.h"
#include "main/settings/formparts.h"
#include "main/core/data.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgMoney::TdlgMoney(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dlgMoney"));
    setWindowTitle(QStringLiteral("PTR earnings"));
    setFixedSize(ClientWidth, ClientHeight);
    formparts::moneyGreenBackground(this);

    Panel1 = formparts::titlePanel(QStringLiteral("Earnings table for a selected PTR program"), this);
    const QFont bold = Panel1->font();

    Binder = new DbRowBinder(dm->dsPTR, this);
    // These labels pair by index with the column lists passed to group, so both must have five
    // entries in the same order.
    const QStringList labels = {QStringLiteral("Direct:"), QStringLiteral("Downline:"), QStringLiteral("Credit:"),
                                QStringLiteral("Debits:"), QStringLiteral("Balance:")};
    // Captures by reference; this is sound because both calls to group happen later in this
    // constructor, while labels and bold are still alive.
    auto group = [&](const QString &caption, QLineEdit **edits, const QStringList &columns) {
        auto *g = new QGroupBox(caption, this);
        g->setAutoFillBackground(true);
        QPalette cream = g->palette();
        cream.setColor(QPalette::Window, QColor(255, 251, 240));
        g->setPalette(cream);
        auto *l = new QGridLayout(g);
        for (int i = 0; i < 5; ++i) {
            auto *label = new QLabel(labels[i], g);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, QColor(0, 128, 128));
            label->setPalette(p);
            QFont small = label->font();
            small.setPointSize(7);
            label->setFont(small);
            edits[i] = new QLineEdit(g);
            // The column name is also the edit's object name; for example, Cash[4] is named
            // BALANCE_CASH.
            edits[i]->setObjectName(columns[i]);
            l->addWidget(label, i, 0);
            l->addWidget(edits[i], i, 1);
            Binder->bindEdit(edits[i], columns[i]);
        }
        // The balance edit stays bound but is read-only and bold, so it shows the stored figure
        // without accepting typed input.
        edits[4]->setReadOnly(true);
        edits[4]->setFont(bold);
        return g;
    };
    auto *cash = group(QStringLiteral("Cash"), Cash,
                       {QStringLiteral("DIRECT_EARNING"), QStringLiteral("DOWNLINE_EARNING"),
                        QStringLiteral("CASH_CREDITS"), QStringLiteral("CASH_DEBITS"), QStringLiteral("BALANCE_CASH")});
    auto *points = group(QStringLiteral("Points"), Points,
                         {QStringLiteral("DIRECT_POINTS"), QStringLiteral("DOWNLINE_POINTS"),
                          QStringLiteral("POINT_CREDITS"), QStringLiteral("POINT_DEBITS"),
                          QStringLiteral("BALANCE_POINTS")});

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *groups = new QHBoxLayout;
    groups->addWidget(cash);
    groups->addWidget(points);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *all = new QVBoxLayout(this);
    all->addWidget(Panel1);
    all->addLayout(groups);
    all->addLayout(buttons);
}
