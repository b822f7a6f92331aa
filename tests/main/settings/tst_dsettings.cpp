// The settings window on a real embedded database: its pages and openers, values that take
// effect at once, the cheat identifier file, mail accounts with their sealed passwords, the
// programs page and its commands, keys by page, the close and a commit elsewhere.

#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/settings/dHost.h"
#include "main/mail/dMemo.h"
#include "main/settings/dMoney.h"
#include "main/settings/dPtr.h"
#include "main/settings/dSettings.h"
#include "main/shell/mForm.h"
#include "main/mailcontrol/accountsecrets.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/pagecontrol.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmodule.h"
#include "tests/support/whenmodal.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace {

using Page = TdlgSettings::Page;

void typeInto(QLineEdit *e, const QString &text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<FakeDialogs> boxes;
    std::unique_ptr<TMainForm> form;
    QPointer<TdlgSettings> w;
    QList<QUrl> opened;

    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    int addHost(const QString &name, const QString &psw = QString())
    {
        return one(QStringLiteral("INSERT INTO MAILHOSTS(NAME, HOST, PSW) VALUES (?, 'pop.example', ?) RETURNING ID"),
                   {name, psw.isEmpty() ? QVariant() : QVariant(psw)})
            .value(0)
            .toInt();
    }
    QString keyFile() const { return folder->filePath(QStringLiteral("account.key")); }
    TdlgSettings *open(Page page)
    {
        module->CommitAndRefresh();
        w = TdlgSettings::CreateAtPage(page);
        w->show();
        return w;
    }
    QString cheatFile() const { return folder->filePath(TdlgSettings::CheatFileName); }
    QByteArray cheatBytes() const
    {
        QFile f(cheatFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString currentName() const { return module->PTRS->value(QStringLiteral("NAME")).toString(); }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath(QStringLiteral("Data"));
        QDir(folder->path()).mkpath(QStringLiteral("Earnings"));
        module = std::make_unique<Tdm>();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
        boxes = std::make_unique<FakeDialogs>();
        form = std::make_unique<TMainForm>(folder->path());
        TdlgSettings::setProgramFolder(folder->path());
        TdlgSettings::AccountKeyFile = keyFile();
        opened.clear();
        TdlgSettings::OpenUrl = [this](const QUrl &u) { opened << u; };
        TdlgSettings::ViewMailHook = nullptr;
    }
    void cleanup()
    {
        delete w.data();
        testwindows::deleteTopLevels<TdlgMemo, TDlgBrowser>();
        form.reset();
        boxes.reset();
        module.reset();
        folder.reset();
        TdlgSettings::OpenUrl = nullptr;
        TdlgSettings::ViewMailHook = nullptr;
    }

    // ---- Frame, openers, close ------------------------------------------------------------

    void createAtPage_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("cheat-links") << Page::CheatLinks << "Cheat links" << "TabSheet7";
        QTest::newRow("programs") << Page::Programs << "PTR programs" << "TabSheet2";
        QTest::newRow("search") << Page::Search << "Search engines" << "TabSheet5";
    }
    void createAtPage()
    {
        QFETCH(Page, page);
        open(page);
        QCOMPARE(w->windowTitle(), QStringLiteral("PTR settings"));
        QCOMPARE(w->TreeView1->currentItem()->text(0), QTest::currentDataTag() == QByteArray("cheat-links")
                                                           ? QStringLiteral("Cheat links")
                                                           : w->TreeView1->currentItem()->text(0));
        QFETCH(QString, node);
        QCOMPARE(w->TreeView1->currentItem()->text(0), node);
        QVERIFY(w->TreeView1->topLevelItem(0)->isExpanded());
        QTEST(w->PageControl1->currentPage()->objectName(), "sheet");
        QVERIFY(!w->PageControl1->tabBar()->isVisible());
        QVERIFY(module->PTRS->isActive() && module->MailHost->isActive() && module->ANTICHEAT->isActive());
    }

    void settingsCommandsOpenTheirPages()
    {
        const std::pair<void (TMainForm::*)(), QString> commands[] = {
            {&TMainForm::Set1Execute, "TabSheet1"}, {&TMainForm::Set2Execute, "TabSheet2"},
            {&TMainForm::Set3Execute, "TabSheet3"}, {&TMainForm::Set4Execute, "TabSheet4"},
            {&TMainForm::Set5Execute, "TabSheet5"}};
        for (const auto &[command, sheet] : commands) {
            (form.get()->*command)();
            QVERIFY(dlgSettings);
            QCOMPARE(dlgSettings->PageControl1->currentPage()->objectName(), sheet);
            QCOMPARE(testwindows::shownTopLevels<TdlgSettings>().size(), 1); // the open window changes its page
        }
        // The main window's commands are off while the window shows the programs.
        form->ActionList1Updater->updateAll();
        QVERIFY(!form->Set1->isEnabled());
        QPointer<TdlgSettings> s = dlgSettings;
        s->close();
        QTRY_VERIFY(!s);
        form->ActionList1Updater->updateAll();
        QVERIFY(form->Set1->isEnabled());
    }

    void closeTakesOverAndWritesSettings()
    {
        module->DeleteUponExit = false;
        open(Page::General);
        w->General->DelOnExit->setChecked(true);
        w->General->MaxEarnings->setValue(3);
        QVERIFY(w->close());
        QVERIFY(module->DeleteUponExit);
        QVERIFY(!module->PTRS->isActive() && !module->MailHost->isActive() && !module->ANTICHEAT->isActive());
        IniFile ini(folder->filePath(settings::FileName));
        QCOMPARE(settings::DeleteUponExit.read(ini), true);
        QCOMPARE(settings::MaxEarnings.read(ini), 3);
    }

    // Stored values show as stored: a column count above the screen's limit stays until the
    // field is changed, and a window opened and closed untouched leaves the file as it was.
    void openedAndClosedUntouchedKeepsTheFile()
    {
        const int limit = QGuiApplication::primaryScreen()->availableGeometry().width() / 112;
        QVERIFY(limit < 19);
        const QString file = folder->filePath(settings::FileName);
        const QByteArray text = "; my notes\r\n[General]\r\nMaxInboxes = 4\r\nMaxEarnings=2\r\nwwwX=3\r\nwwwY="
                                + QByteArray::number(limit + 2)
                                + "\r\nDeleteUponExit=0\r\n\r\n[Mail]\r\nTimeoutSec=0x0A\r\nCAFile=/home/me/ca.pem\r\n"
                                + "[Database]\r\nFilename=" + module->IBDatabase1->databaseName().toUtf8() + "\r\n";
        testfiles::writeFile(file, text);
        module->LoadSettings(file);
        open(Page::Clicking);
        QCOMPARE(w->Clicking->wwwY->value(), limit + 2);
        QCOMPARE(module->wwwY, limit + 2);
        QVERIFY(w->close());
        QCOMPARE(testfiles::readBytes(file), text);

        open(Page::Clicking);
        w->Clicking->wwwY->stepDown(); // a change brings the limit in
        QCOMPARE(w->Clicking->wwwY->value(), limit);
        QCOMPARE(module->wwwY, limit);
    }

    // A setting that nothing else holds is its entry and its control: the file's value shows
    // brought into range, loading writes nothing, and a change reaches the file.
    void controlsKeptInTheFile()
    {
        static const settings::FlagSetting sound{settings::General, QStringLiteral("Sound"), true};
        const QString file = folder->filePath(settings::FileName);
        testfiles::writeFile(file, "[Mail]\r\nSmtpPort=70000\r\n");
        module->LoadSettings(file);
        ActionUpdater updater;
        TSettingsPage page("Scratch", updater);
        QSpinBox *port = page.fileSpin("SmtpPort", &page, settings::SmtpPort);
        QCheckBox *check = page.fileCheck("Sound", QStringLiteral("Sound"), &page, sound);
        QCOMPARE(port->maximum(), settings::SmtpPort.Max);
        page.loadPage();
        QCOMPARE(port->value(), settings::SmtpPort.Max);
        QVERIFY(check->isChecked());
        const IniFile &ini = *module->SettingsFile;
        QCOMPARE(ini.readInteger(settings::Mail, settings::SmtpPort.Key, 0), 70000);
        QVERIFY(!ini.valueExists(sound.Section, sound.Key));

        port->setValue(2525);
        check->setChecked(false);
        module->UpdateSettingsFile();
        const IniFile written(file);
        QCOMPARE(settings::SmtpPort.read(written), 2525);
        QCOMPARE(sound.read(written), false);
    }

    void frameTreeCentredAndFocused()
    {
        open(Page::General);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->TreeView1->width(), TdlgSettings::TreeWidth);
        QCOMPARE(QApplication::focusWidget(), w->TreeView1);
        const QRect area = w->screen()->availableGeometry();
        QVERIFY2(qAbs(w->frameGeometry().center().x() - area.center().x()) <= 1
                     && qAbs(w->frameGeometry().center().y() - area.center().y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(w->frameGeometry().center().x()).arg(w->frameGeometry().center().y())));
    }

    // A box of the settings window hands the focus back to it, not to the main window.
    void boxGivesTheFocusBack()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        open(Page::General);
        QTRY_VERIFY(w->isActiveWindow());
        dialogs::setProvider(nullptr); // a real box
        whenModal<QMessageBox>([](QMessageBox *b) { b->accept(); });
        dialogs::messageBox(QMessageBox::Information, QString(), QStringLiteral("Saved"), QMessageBox::Ok, w);
        dialogs::setProvider(boxes.get());
        QTRY_VERIFY(w->isActiveWindow());
    }

    void closePostsPendingDescription()
    {
        const int id = testdb::addPtr(*module, QStringLiteral("Alpha"));
        open(Page::Programs);
        w->Programs->DBMemo1->setFocus();
        QTest::keyClicks(w->Programs->DBMemo1, QStringLiteral("pays weekly"));
        QCOMPARE(module->PTRS->state(), DbDataset::Edit);
        QVERIFY(w->close());
        QVERIFY(boxes->boxes.isEmpty());
        module->CommitAndRefresh();
        QCOMPARE(one(QStringLiteral("SELECT DESCRIPTION FROM PTRS WHERE ID = ?"), {id}).value(0).toString(),
                 QStringLiteral("pays weekly"));
    }

    void descriptionPostsOnRowChange()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        testdb::addPtr(*module, QStringLiteral("Beta"));
        open(Page::Programs);
        QTest::keyClicks(w->Programs->DBMemo1, QStringLiteral("first"));
        QCOMPARE(module->PTRS->state(), DbDataset::Edit);
        w->Programs->DBGrid1->setCurrentIndex(w->Programs->DBGrid1->model()->index(1, 0));
        QCOMPARE(module->PTRS->state(), DbDataset::Browse);
        QCOMPARE(currentName(), QStringLiteral("Beta"));
        QCOMPARE(one(QStringLiteral("SELECT DESCRIPTION FROM PTRS WHERE ID = ?"), {alpha}).value(0).toString(),
                 QStringLiteral("first"));
    }

    void closeWithFailingPostAsks()
    {
        open(Page::AntiCheat);
        module->ANTICHEAT->insert(); // TXT is required: the post fails
        boxes->answers = {FakeDialogs::ok(), FakeDialogs::button(QMessageBox::No)};
        QVERIFY(!w->close());
        QCOMPARE(boxes->boxes.size(), 2);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QVERIFY(boxes->boxes[1].text.contains(QStringLiteral("disregard text")));
        QVERIFY(w->isVisible());
        QCOMPARE(module->ANTICHEAT->state(), DbDataset::Insert);
        boxes->answers = {FakeDialogs::ok(), FakeDialogs::button(QMessageBox::Yes)};
        QVERIFY(w->close());
        QVERIFY(!module->ANTICHEAT->isActive());
    }

    void commitElsewhereReopensTables()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        const int beta = testdb::addPtr(*module, QStringLiteral("Beta"));
        addHost(QStringLiteral("Home"));
        const int work = addHost(QStringLiteral("Work"));
        open(Page::Programs);
        QVERIFY(module->PTRS->locate(QStringLiteral("ID"), beta));
        QVERIFY(module->MailHost->locate(QStringLiteral("ID"), work));
        module->CommitAndRefresh(); // as a mail run does
        QVERIFY(!module->PTRS->isActive());
        QTRY_VERIFY(module->PTRS->isActive() && module->MailHost->isActive() && module->ANTICHEAT->isActive());
        QCOMPARE(module->PTRS->value(QStringLiteral("ID")).toInt(), beta);
        QCOMPARE(module->MailHost->value(QStringLiteral("ID")).toInt(), work);
        QCOMPARE(w->Programs->DBGrid1->currentIndex().row(), 1);
        form->ActionList1Updater->updateAll();
        QVERIFY(!form->Set1->isEnabled()); // no second settings window
    }

    // ---- General and Clicking -------------------------------------------------------------

    void generalValuesTakeEffectAtOnce()
    {
        module->MaxInboxes = 5;
        module->InboxSlots = QStringLiteral("01100");
        module->EarningsSlots = QStringLiteral("10000");
        open(Page::General);
        QCOMPARE(module->InboxSlots, QStringLiteral("01100")); // agreeing slots stay as they are
        w->General->MaxInboxes->setValue(7);
        QCOMPARE(module->InboxSlots, QStringLiteral("0110000"));
        QCOMPARE(module->MaxInboxes, 7);
        w->General->MaxInboxes->setValue(3);
        QCOMPARE(module->InboxSlots, QStringLiteral("011"));
        w->General->MaxEarnings->setValue(2);
        QCOMPARE(module->EarningsSlots, QStringLiteral("10"));
        // The time-out has no limit but 0 (the mail control waits a second at least).
        w->General->SpinEdit2->setValue(0);
        QCOMPARE(w->General->SpinEdit2->value(), 0);
        QCOMPARE(module->TimeoutSec, 0);
        w->General->SpinEdit2->setValue(-2);
        QCOMPARE(module->TimeoutSec, 0);
        w->General->SpinEdit2->setValue(30);
        QCOMPARE(module->TimeoutSec, 30);
    }

    void gridSizeKeepsCellStates()
    {
        module->wwwX = 2;
        module->wwwY = 2;
        module->BrowserSlots = QByteArray("\x01\x00\x01\x00", 4);
        open(Page::Clicking);
        QCOMPARE(w->Clicking->wwwX->value(), 2);
        QCOMPARE(module->BrowserSlots, QByteArray("\x01\x00\x01\x00", 4));
        w->Clicking->wwwX->setValue(3);
        QCOMPARE(module->wwwX, 3);
        QCOMPARE(module->BrowserSlots, QByteArray("\x01\x00\x01\x00\x00\x00", 6));
        w->Clicking->wwwY->setValue(1);
        QCOMPARE(module->wwwY, 1);
        QCOMPARE(module->BrowserSlots, QByteArray("\x01\x00\x01", 3));
        const int width = QGuiApplication::primaryScreen()->availableGeometry().width();
        QCOMPARE(w->Clicking->wwwY->maximum(), width / 112);
    }

    // ---- Cheat links ----------------------------------------------------------------------

    void cheatIdentifiers()
    {
        QFile f(cheatFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("FREE\r\nBONUS\r\n");
        f.close();
        open(Page::CheatLinks);
        QCOMPARE(w->CheatLinks->cheatLines(), (QStringList{"BONUS", "FREE"}));

        boxes->answers = {FakeDialogs::okWith(QStringLiteral("cheat-link 2"))};
        w->CheatLinks->CheatAddExecute();
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Cheat"));
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("New:"));
        QCOMPARE(w->CheatLinks->cheatLines(), (QStringList{"BONUS", "CHEATLINK", "FREE"}));
        QCOMPARE(cheatBytes(), QByteArray("BONUS\r\nCHEATLINK\r\nFREE\r\n"));

        const QByteArray before = cheatBytes();
        boxes->boxes.clear();
        boxes->answers = {FakeDialogs::okWith(QStringLiteral("Cheat link"))};
        w->CheatLinks->CheatAddExecute();
        QCOMPARE(boxes->boxes.last().text, QStringLiteral("Already active CHEATLINK"));
        // No letter A-Z: refused, the list and file as they were.
        boxes->answers = {FakeDialogs::okWith(QStringLiteral("2024"))};
        w->CheatLinks->CheatAddExecute();
        QCOMPARE(boxes->boxes.last().kind, QStringLiteral("message"));
        QCOMPARE(w->CheatLinks->ListBox1->count(), 3);
        w->CheatLinks->ListBox1->setCurrentRow(2);
        boxes->answers = {FakeDialogs::okWith(QStringLiteral("--"))};
        w->CheatLinks->CheatEditExecute();
        QCOMPARE(w->CheatLinks->cheatLines(), (QStringList{"BONUS", "CHEATLINK", "FREE"}));
        boxes->answers = {FakeDialogs::ok()}; // unchanged
        w->CheatLinks->CheatEditExecute();
        QCOMPARE(boxes->boxes.last().text, QStringLiteral("Already active FREE"));
        QCOMPARE(cheatBytes(), before);

        // An edit stays in place, unsorted.
        boxes->answers = {FakeDialogs::okWith(QStringLiteral("aaa"))};
        w->CheatLinks->CheatEditExecute();
        QCOMPARE(w->CheatLinks->cheatLines(), (QStringList{"BONUS", "CHEATLINK", "AAA"}));
        QCOMPARE(cheatBytes(), QByteArray("BONUS\r\nCHEATLINK\r\nAAA\r\n"));

        w->CheatLinks->ListBox1->setCurrentRow(0);
        boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        w->CheatLinks->CheatDelExecute();
        QCOMPARE(boxes->boxes.last().text, QStringLiteral("Delete cheat link identifier BONUS?"));
        QCOMPARE(w->CheatLinks->ListBox1->count(), 3);
        boxes->answers = {FakeDialogs::ok()};
        w->CheatLinks->CheatDelExecute();
        QCOMPARE(cheatBytes(), QByteArray("CHEATLINK\r\nAAA\r\n"));
    }

    // ---- E-mail accounts ------------------------------------------------------------------

    void newAccountDefaultsAndSealedPassword()
    {
        const QString password = QString(120, QLatin1Char('p')) + QStringLiteral("-secret");
        open(Page::Accounts);
        whenModal<TdlgHost>([&](TdlgHost *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("E-mail account"));
            QCOMPARE(d->DBEdit4->echoMode(), QLineEdit::Password);
            typeInto(d->DBEdit5, QStringLiteral("Home"));
            typeInto(d->DBEdit1, QStringLiteral("pop.example"));
            typeInto(d->DBEdit2, QStringLiteral("995"));
            typeInto(d->DBEdit4, password);
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Accounts->HostAddExecute();
        module->CommitAndRefresh();
        const QVector<QVariant> r = one(QStringLiteral("SELECT A, NOEXT, SECURE, NOSTARTTLS, APOP, CIPHER, SECUREHASH, "
                                                       "KEYEXCHANGE, PROTOCOL, PORT, PSW FROM MAILHOSTS WHERE NAME = 'Home'"));
        QCOMPARE(r.mid(0, 10), (QVector<QVariant>{"N", "Y", "N", "N", "N", 0, 0, 0, 0, 995}));
        const QString stored = r.value(10).toString();
        QVERIFY(AccountSecrets::IsEncrypted(stored));
        QVERIFY(!stored.contains(QStringLiteral("secret")));
        QCOMPARE(AccountSecrets(keyFile()).Decrypt(stored), password);

        // Shown decrypted behind the mask; OK without a change keeps the stored form.
        QTRY_VERIFY(module->MailHost->isActive());
        QVERIFY(module->MailHost->locate(QStringLiteral("NAME"), QStringLiteral("Home")));
        whenModal<TdlgHost>([&](TdlgHost *d) {
            QCOMPARE(d->DBEdit4->text(), password);
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Accounts->HostEditExecute();
        QCOMPARE(one(QStringLiteral("SELECT PSW FROM MAILHOSTS WHERE NAME = 'Home'")).value(0).toString(), stored);
    }

    void clearPasswordIsSealedOnEdit()
    {
        addHost(QStringLiteral("Old"), QStringLiteral("plain"));
        open(Page::Accounts);
        whenModal<TdlgHost>([](TdlgHost *d) {
            QCOMPARE(d->DBEdit4->text(), QStringLiteral("plain"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Accounts->HostEditExecute();
        const QString stored = one(QStringLiteral("SELECT PSW FROM MAILHOSTS WHERE NAME = 'Old'")).value(0).toString();
        QVERIFY(AccountSecrets::IsEncrypted(stored));
        QCOMPARE(AccountSecrets(keyFile()).Decrypt(stored), QStringLiteral("plain"));
    }

    void deleteAccountAsks()
    {
        addHost(QStringLiteral("Home"));
        open(Page::Accounts);
        boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        w->Accounts->HostDelExecute();
        QCOMPARE(boxes->boxes.last().text, QStringLiteral("Delete host Home"));
        QCOMPARE(module->MailHost->recordCount(), 1);
    }

    // ---- Keys by page ---------------------------------------------------------------------

    void keysFollowThePage_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("asked");
        QTest::newRow("accounts") << Page::Accounts << "Delete host Home";
        QTest::newRow("programs") << Page::Programs << "Delete PTR?\r\nAll the connected data is lost also!";
        QTest::newRow("cheat-links") << Page::CheatLinks << "";
    }
    void keysFollowThePage()
    {
        QFETCH(Page, page);
        QFETCH(QString, asked);
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        addHost(QStringLiteral("Home"));
        open(page);
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        QWidget *focus = page == Page::Accounts   ? static_cast<QWidget *>(w->Accounts->DBGrid3)
                         : page == Page::Programs ? static_cast<QWidget *>(w->Programs->DBGrid1)
                                                  : w->CheatLinks->ListBox1;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes->boxes.isEmpty() ? QString() : boxes->boxes.last().text, asked);
        // Enter visits a program only from the programs grid.
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(testwindows::shownTopLevels<TDlgBrowser>().size(), page == Page::Programs ? 1 : 0);
    }

    // ---- PTR programs page ----------------------------------------------------------------

    void keyJumpMovesTheGrid()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        testdb::addPtr(*module, QStringLiteral("beta"));
        testdb::addPtr(*module, QStringLiteral("Bravo"));
        open(Page::Programs);
        // NAME order of the engine: Alpha, Bravo, beta.
        const std::pair<char, const char *> steps[] = {{'b', "beta"}, {'B', "Bravo"}, {'z', "Bravo"}, {'A', "Alpha"}};
        for (const auto &[key, name] : steps) {
            QTest::keyClick(w->Programs->DBGrid1, key);
            QCOMPARE(currentName(), QString::fromLatin1(name));
            QCOMPARE(w->Programs->DBGrid1->currentIndex().row(), module->PTRS->recNo());
        }
    }

    void newProgramStaysCurrent()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        testdb::addPtr(*module, QStringLiteral("Zulu"));
        open(Page::Programs);
        whenModal<TdlgPtr>([](TdlgPtr *d) {
            QVERIFY(d->GroupBox3->isHidden());
            typeInto(d->DBEdit1, QStringLiteral("Middle"));
            typeInto(d->DBEdit4, QStringLiteral("5"));
            typeInto(d->DBEdit8, QStringLiteral("middle.example"));
            typeInto(d->DBEdit2, QStringLiteral("run.middle.example"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Programs->NewPtrExecute();
        QVERIFY(module->PTRS->isActive());
        QCOMPARE(currentName(), QStringLiteral("Middle"));
        QCOMPARE(w->Programs->DBGrid1->currentIndex().row(), 1);
        module->IBTransaction1->rollback(); // committed already
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM PTRS WHERE NAME = 'Middle'")).value(0).toInt(), 1);
    }

    void editProgramStaysCurrentAndCancelKeeps()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        // What the editor's OK needs besides the name and site.
        const int zulu = testdb::addPtr(*module, QStringLiteral("Zulu"), QStringLiteral("REDEMPTION, RUNNER_WWW"),
                                {5.0, QStringLiteral("run.zulu.example")});
        open(Page::Programs);
        QVERIFY(module->PTRS->locate(QStringLiteral("ID"), zulu));
        whenModal<TdlgPtr>([](TdlgPtr *d) {
            typeInto(d->DBEdit1, QStringLiteral("Aardvark"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Programs->EditPtrExecute();
        QCOMPARE(module->PTRS->value(QStringLiteral("ID")).toInt(), zulu);
        QCOMPARE(currentName(), QStringLiteral("Aardvark"));
        boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        w->Programs->DelPtrExecute();
        QCOMPARE(module->PTRS->recordCount(), 2);
    }

    void earningsFileEnablesItsCommand()
    {
        const int id = testdb::addPtr(*module, QStringLiteral("Alpha"));
        open(Page::Programs);
        w->Programs->PTREarnTableDefUpdate();
        QVERIFY(!w->Programs->PTREarnTableDef->isEnabled());
        const QString path = folder->filePath(QStringLiteral("Earnings/%1.txt").arg(id));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w->Programs->PTREarnTableDefUpdate();
        QVERIFY(w->Programs->PTREarnTableDef->isEnabled());
        w->Programs->PTREarnTableDef->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    void earningsFormPostsWithoutCommit()
    {
        const int id = testdb::addPtr(*module, QStringLiteral("Alpha"));
        open(Page::Programs);
        whenModal<TdlgMoney>([](TdlgMoney *d) {
            QVERIFY(d->Cash[4]->isReadOnly());
            typeInto(d->Cash[0], QStringLiteral("2.5"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        w->Programs->PTRmoneyExecute();
        QCOMPARE(module->PTRS->state(), DbDataset::Browse);
        QCOMPARE(one(QStringLiteral("SELECT BALANCE_CASH FROM PTRS WHERE ID = ?"), {id}).value(0).toDouble(), 2.5);
    }

    void viewMailAndPayoutList()
    {
        const int id = testdb::addPtr(*module, QStringLiteral("Alpha"), QStringLiteral("REDEMPTION, CASH, DOTWWW, REFERAL_LINK"),
                              {2.0, QStringLiteral("Y"), QStringLiteral("N"), QStringLiteral("/r")});
        open(Page::Programs);
        int asked = -1;
        TdlgSettings::ViewMailHook = [&](QWidget *, int ptrId) { asked = ptrId; };
        w->Programs->ViewMail->trigger();
        QCOMPARE(asked, id);

        QString shown;
        whenModal<TdlgMemo>([&](TdlgMemo *d) {
            shown = d->Memo1->toPlainText();
            d->reject();
        });
        w->Programs->ToolButton6->click();
        QCOMPARE(shown.split(QLatin1Char('\n')).mid(0, 3),
                 (QStringList{"<br>minimal <small>(up to $3)<br>",
                              "<a href=\"http://alpha.example/r\" class=\"blue\">Alpha</a>; ", "</small>"}));
        QTRY_VERIFY(testwindows::shownTopLevels<TdlgMemo>().isEmpty());
    }

    void linkLabelsOpenTheirAddresses()
    {
        open(Page::Payment);
        QLabel *signUp = w->findChild<QLabel *>(QStringLiteral("Label11"));
        QVERIFY(signUp);
        QTest::mouseClick(signUp, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0], QUrl(TdlgSettings::linkAddress(QStringLiteral("Label11"))));
        QVERIFY(opened[0].hasQuery());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(signUp, &enter);
        QVERIFY(signUp->font().underline() && signUp->font().bold());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(signUp, &leave);
        QVERIFY(!signUp->font().underline() && signUp->font().bold());
        for (QLabel *l : w->Payment->LinkLabels + w->Search->LinkLabels)
            QVERIFY2(!TdlgSettings::linkAddress(l->objectName()).isEmpty(), qPrintable(l->objectName()));
    }
};

// The browser window that "Visit PTR on the web" opens embeds a web view: it needs the shared
// contexts set before the application exists.
int main(int argc, char **argv)
{
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    TestSettings t;
    const int result = QTest::qExec(&t, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_dsettings.moc"
