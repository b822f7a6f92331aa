#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DbRowBinder;

/**
 * @short The mail account form: the current row of the data module's MailHost, which the caller
 * puts into insert or edit state first.
 *
 * OK writes the password, encrypted, and posts the row while the form is open: a row the
 * database refuses shows its message and the form stays open for a fix or Cancel. After Cancel
 * the caller cancels the row.
 */
class TdlgHost : public QDialog
{
    Q_OBJECT
public:
    /// keyFile: where the account passwords' key lives; empty: the default file.
    explicit TdlgHost(QWidget *owner = nullptr, const QString &keyFile = QString());

    QLabel *Panel1;
    QLineEdit *DBEdit5, *DBEdit1, *DBEdit2, *DBEdit3, *DBEdit4;
    QCheckBox *DBCheckBox1, *DBCheckBox5, *DBCheckBox3, *DBCheckBox4, *DBCheckBox2;
    QPushButton *BitBtn1, *BitBtn2;
    DbRowBinder *Binder;

    /// The longest password whose stored form fits MAILHOSTS.PSW.
    static int maxPasswordLength();

    static constexpr int ClientWidth = 404;
    static constexpr int ClientHeight = 287;

    void done(int r) override;

private:
    QString m_keyFile;
    QString m_shownPassword;
};
