/*
 * Builds the mail account form over the current MailHost row and handles the password apart from
 * the other fields. The constructor binds the text fields and flags to dsMailHost, decrypts the
 * stored PSW value into the masked edit, and remembers what it showed. On OK, done encrypts the
 * password if it changed or was stored as clear text, writes the flags and posts the row, and it
 * keeps the form open if any of these steps throws. Both the constructor and done use the key file
 * given to the constructor, or AccountSecrets' default file when that is empty.
 */
#include "main/settings/dHost.h"

#include "main/widgets/dbbinder.h"
#include "main/settings/formparts.h"
#include "main/core/data.h"
#include "main/mailcontrol/accountsecrets.h"
#include "platform/errortext.h"
#include "platform/gui/dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The MailHost column that holds the password; the constructor reads it and done writes it.
const QString kPsw = QStringLiteral("PSW");
} // namespace

int TdlgHost::maxPasswordLength()
{
    // Prefix + base64 of 12 nonce bytes, the UTF-8 text and a 16-byte tag. Counted for one byte
    // a character; a password with other characters is measured again on OK.
    const int base64Room = (AccountSecrets::MaxStoredLength - int(AccountSecrets::Prefix.size())) / 4 * 3;
    return base64Room - 12 - 16;
}

TdlgHost::TdlgHost(QWidget *owner, const QString &keyFile) : QDialog(owner), m_keyFile(keyFile)
{
    setObjectName(QStringLiteral("dlgHost"));
    setWindowTitle(QStringLiteral("E-mail account"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    formparts::moneyGreenBackground(this);

    Panel1 = formparts::titlePanel(QStringLiteral("POP3 Mail Account Settings"), this);
    const QFont bold = Panel1->font();

    auto edit = [this](QLineEdit *&e, const char *name) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
    };
    edit(DBEdit5, "DBEdit5");
    edit(DBEdit1, "DBEdit1");
    edit(DBEdit2, "DBEdit2");
    edit(DBEdit3, "DBEdit3");
    edit(DBEdit4, "DBEdit4");
    DBEdit5->setFont(bold);
    DBEdit5->setMaxLength(20);
    DBEdit1->setMaxLength(50);
    DBEdit3->setMaxLength(100);
    DBEdit4->setEchoMode(QLineEdit::Password);
    // The password cap comes from the size of the stored form rather than from a fixed count.
    DBEdit4->setMaxLength(maxPasswordLength());
    auto check = [this](QCheckBox *&c, const char *name, const QString &caption) {
        c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
    };
    check(DBCheckBox1, "DBCheckBox1", QStringLiteral("Secure connection"));
    check(DBCheckBox5, "DBCheckBox5", QStringLiteral("No protocol extension"));
    check(DBCheckBox3, "DBCheckBox3", QStringLiteral("No STARTTLS"));
    check(DBCheckBox4, "DBCheckBox4", QStringLiteral("APOP"));
    check(DBCheckBox2, "DBCheckBox2", QStringLiteral("Active"));
    DBCheckBox2->setFont(bold);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Account name:"), DBEdit5);
    form->addRow(QStringLiteral("Host name:"), DBEdit1);
    form->addRow(QStringLiteral("Port:"), DBEdit2);
    form->addRow(QStringLiteral("User name:"), DBEdit3);
    form->addRow(QStringLiteral("Password:"), DBEdit4);
    auto *checks = new QVBoxLayout;
    for (QCheckBox *c : {DBCheckBox1, DBCheckBox5, DBCheckBox3, DBCheckBox4, DBCheckBox2})
        checks->addWidget(c);
    auto *middle = new QHBoxLayout;
    middle->addLayout(form, 1);
    middle->addLayout(checks);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *all = new QVBoxLayout(this);
    all->addWidget(Panel1);
    all->addLayout(middle);
    all->addStretch();
    all->addLayout(buttons);

    // Every field except the password is bound directly; the code below handles PSW by hand.
    Binder = new DbRowBinder(dm->dsMailHost, this);
    Binder->bindEdit(DBEdit5, QStringLiteral("NAME"));
    Binder->bindEdit(DBEdit1, QStringLiteral("HOST"));
    Binder->bindEdit(DBEdit2, QStringLiteral("PORT"));
    Binder->bindEdit(DBEdit3, QStringLiteral("USERNAME"));
    Binder->bindCheck(DBCheckBox1, QStringLiteral("SECURE"));
    Binder->bindCheck(DBCheckBox5, QStringLiteral("NOEXT"));
    Binder->bindCheck(DBCheckBox3, QStringLiteral("NOSTARTTLS"));
    Binder->bindCheck(DBCheckBox4, QStringLiteral("APOP"));
    Binder->bindCheck(DBCheckBox2, QStringLiteral("A"));

    // The password is never bound as it is stored: shown decrypted behind the mask, written
    // encrypted on OK. A clear-text one of an earlier version shows the same way.
    const QString stored = dm->MailHost->value(kPsw).toString();
    try {
        // An empty stored value shows as an empty field and never touches the key file. If
        // decryption throws, the warning is shown and m_shownPassword stays empty, so the field
        // opens blank.
        m_shownPassword = stored.isEmpty() ? QString() : AccountSecrets(keyFile.isEmpty() ? AccountSecrets::DefaultKeyFile() : keyFile).Decrypt(stored);
    } catch (...) {
        dialogs::messageBox(QMessageBox::Warning, QString(), errorText(std::current_exception()), QMessageBox::Ok,
                            this);
    }
    DBEdit4->setText(m_shownPassword);
}

void TdlgHost::done(int r)
{
    if (r == QDialog::Accepted) {
        try {
            const QString typed = DBEdit4->text();
            const QString stored = dm->MailHost->value(kPsw).toString();
            // An untouched password keeps its stored form; a clear-text one is sealed now.
            if (typed != m_shownPassword || !(stored.isEmpty() || AccountSecrets::IsEncrypted(stored))) {
                const QString sealed =
                    AccountSecrets(m_keyFile.isEmpty() ? AccountSecrets::DefaultKeyFile() : m_keyFile).Encrypt(typed);
                // A row that is already in edit or insert state, as the caller leaves it, stays as
                // it is; edit is called only if the row has gone back to Browse.
                if (dm->MailHost->state() == DbDataset::Browse)
                    dm->MailHost->edit();
                // An empty encryption result is stored as null rather than as an empty string.
                dm->MailHost->setValue(kPsw, sealed.isEmpty() ? QVariant() : QVariant(sealed));
            }
            // Flags are written before the post so that the posted row holds the checkboxes'
            // state.
            Binder->writeFlags();
            dm->MailHost->post();
        } catch (...) {
            dialogs::messageBox(QMessageBox::Critical, QString(), errorText(std::current_exception()),
                                QMessageBox::Ok, this);
            // Returning without calling QDialog::done keeps the form open with its values, so the
            // member can correct a field or press Cancel.
            return;
        }
    }
    // Cancel and close skip all of the above and leave the row for the caller to cancel.
    QDialog::done(r);
}
