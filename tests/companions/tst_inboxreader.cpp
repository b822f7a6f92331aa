// postcrawl against a web inbox on 127.0.0.1 with the real embedded browser: the messages
// are saved through the browser's profile (the login cookie goes along), and the site's
// messages are deleted only when every one of them was saved.
#include <QTest>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "common/companionapp.h"
#include "common/stripgeometry.h"
#include "postcrawl/inboxmain.h"
#include "protocol/inbox.h"
#include "tests/support/inboxsite.h"
#include "tests/support/postedrecorder.h"

using namespace ptr;
using testposted::Posted;

namespace {
constexpr int kPtrId = 7;
}

// Each test function gets a fresh site and a fresh temporary inbox folder from init, runs one
// TInboxForm until it hides, and then checks three things: the files in the folder, the requests
// and deletes the site received, and the last finish message the recorder caught.
class TestInboxReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesEveryMessageThenDeletesThem();
    void emptyMessageIsSavedAndDeleted();
    void keepsTheSiteUnlessAllSaved_data();
    void keepsTheSiteUnlessAllSaved();
    void looksAgainAfterTheDelete_data();
    void looksAgainAfterTheDelete();
    void loginPageAsksTheMemberThenFinishes();
    void emptyInboxClosesAfterOneSecond();
    void stopDuringFirstLoadTouchesNothing();

private:
    /** A site with three messages and a cookie of its own. */
    void newSite();
    // Builds a form aimed at the site's /inbox with the site's link pattern, writing into the
    // temporary folder; the caller deletes it.
    TInboxForm *newForm();
    /** Files of the inbox folder with their contents. */
    QMap<QString, QByteArray> savedFiles() const;
    // Only ids 1 to 3 are valid here, because each id picks its subject by position in a
    // three-entry list.
    QMap<QString, QByteArray> expectedFiles(const QList<int> &ids) const;

    // Replaced by newSite before every test, and again by emptyInboxClosesAfterOneSecond for a
    // site without messages.
    std::unique_ptr<InboxSite> m_site;
    std::unique_ptr<QTemporaryDir> m_inbox;
    testposted::Recorder m_posted;
    // The test process id, handed to each form so that its finish message reaches m_posted.
    qint64 m_endpoint = 0;
    // Counts the sites made so far, so each site gets its own cookie value.
    int m_siteNumber = 0;
    QTimer m_watchdog;
};

void TestInboxReader::initTestCase()
{
    // The recorder must listen under this id before any form is built, or the first finish message
    // would go unheard.
    m_endpoint = QCoreApplication::applicationPid();
    QVERIFY(m_posted.listen(m_endpoint, {WM_INBOXFINISHED}));
    // A fault that keeps a page wait going would hang the test inside it: the watchdog
    // closes the windows (twice, as postcrawl refuses the first), which ends every wait.
    m_watchdog.setSingleShot(true);
    // Two minutes; init starts it for each test function and cleanup stops it, so it fires only
    // when one test runs that long.
    m_watchdog.setInterval(120000);
    connect(&m_watchdog, &QTimer::timeout, this, [] {
        // A modal dialog is closed first so that its nested event loop returns before the windows
        // are closed.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            w->close();
            w->close();
        }
    });
}

void TestInboxReader::init()
{
    // Runs before every data row too, so counters such as deletes and requests start empty each
    // time.
    newSite();
    // Reassigning removes the previous temporary folder and its files, so savedFiles sees only
    // this run's output.
    m_inbox = std::make_unique<QTemporaryDir>();
    QVERIFY(m_inbox->isValid());
    m_watchdog.start();
}

void TestInboxReader::cleanup()
{
    m_watchdog.stop();
}

void TestInboxReader::newSite()
{
    m_site = std::make_unique<InboxSite>();
    // A failing QVERIFY here returns only from newSite and marks the test failed; init still goes
    // on.
    QVERIFY(m_site->start());
    // Yields "sid=1" for the first site, "sid=2" for the next, and so on.
    m_site->cookie = "sid=" + QByteArray::number(++m_siteNumber);
    // Bytes a text conversion would change: CR LF, a lone LF, UTF-8, a NUL.
    m_site->addMessage(1, "Paid mail one", QByteArray("Mail one\r\nclick here\n\xc3\xa9", 23));
    // The explicit length of 10 keeps the NUL and the "x"; without it the constructor would stop
    // at the NUL and keep 8 bytes.
    m_site->addMessage(2, "Paid: two", QByteArray("Mail two\0x", 10));
    // 11 bytes of text plus 20000 'z' gives a 20011-byte body.
    m_site->addMessage(3, "Paid three", "Mail three " + QByteArray(20000, 'z'));
}

TInboxForm *TestInboxReader::newForm()
{
    auto *form = new TInboxForm(
        PostcrawlArgs{kPtrId, m_site->url("/inbox"), m_site->linkPattern(), m_endpoint, 1});
    // Set before show, so every saved message lands in the temporary folder.
    form->inboxFolder = m_inbox->path();
    return form;
}

QMap<QString, QByteArray> TestInboxReader::savedFiles() const
{
    QMap<QString, QByteArray> files;
    const QDir dir(m_inbox->path());
    // Only regular files are listed; a file that cannot be opened is left out of the map, so any
    // comparison against it fails.
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

QMap<QString, QByteArray> TestInboxReader::expectedFiles(const QList<int> &ids) const
{
    const QStringList subjects{"Paid mail one", "Paid: two", "Paid three"};
    QMap<QString, QByteArray> files;
    // The file name comes from the ptr id, the message id and the subject; the contents come from
    // whatever body the site holds for that id right now.
    for (int id : ids)
        files.insert(inboxFileName(kPtrId, id, subjects.at(id - 1)), m_site->body(id));
    return files;
}

void TestInboxReader::savesEveryMessageThenDeletesThem()
{
    const QMap<QString, QByteArray> expected = expectedFiles({1, 2, 3});
    QStringList readOrder, labels;
    auto *form = newForm();
    // The form is the context object, so this connection ends when the form is deleted, before
    // readOrder and labels go out of scope.
    connect(m_site.get(), &InboxSite::requested, form, [&](const QString &request) {
        if (request.startsWith("GET /read")) {
            // Takes the text after '=', for example "GET /read?id=3" gives "3".
            readOrder << request.mid(request.indexOf('=') + 1);
            // Records the progress label at the moment each read arrives, so "1 of 3" belongs to
            // message 3, which is read first.
            labels << form->Label2->text();
        }
    });
    form->show();
    form->activateWindow();
    // The form hides itself when its work ends; hiding is the signal that the run is over.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QCOMPARE(form->Label2->text(), QStringLiteral("FINISHED.."));
    QCOMPARE(readOrder, (QStringList{"3", "2", "1"}));
    QCOMPARE(labels, (QStringList{"1 of 3", "2 of 3", "3 of 3"}));
    QCOMPARE(savedFiles(), expected);
    // All three ids go in a single delete request, in ascending order.
    QCOMPARE(m_site->deletes, (QList<QByteArray>{"del=1&del=2&del=3&go=Delete+selected"}));
    QCOMPARE(m_site->accountDeletes, 0);
    QVERIFY(m_site->messageIds().isEmpty());
    delete form;
    QVERIFY(m_posted.settle());
    // QList::value on index -1 returns a default Posted when nothing arrived, so an empty list
    // fails the compare instead of crashing.
    QCOMPARE(m_posted.posted.value(m_posted.posted.size() - 1), (Posted{WM_INBOXFINISHED, InboxEndEmptied, 1}));
}

// A message of no bytes is saved as an empty file: it no longer keeps the whole inbox on the site.
void TestInboxReader::emptyMessageIsSavedAndDeleted()
{
    // Gives id 2 an empty body; three files are still expected afterwards.
    m_site->addMessage(2, "Paid: two", QByteArray());
    auto *form = newForm();
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QCOMPARE(form->Label2->text(), QStringLiteral("FINISHED.."));
    // The "missing" default makes an absent file differ from a present empty one.
    QCOMPARE(savedFiles().value(inboxFileName(kPtrId, 2, "Paid: two"), "missing"), QByteArray());
    QCOMPARE(savedFiles().size(), 3);
    QCOMPARE(m_site->deletes.size(), 1);
    delete form;
    QVERIFY(m_posted.settle());
}

void TestInboxReader::keepsTheSiteUnlessAllSaved_data()
{
    QTest::addColumn<QSet<int>>("failing");
    QTest::addColumn<bool>("fourthArrives");
    QTest::addColumn<bool>("linksOutsideForm");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QList<int>>("saved");
    QTest::addColumn<int>("end"); // what the finish message tells the main program
    // The read of message 2 answers 500, so only 1 and 3 are saved and nothing is deleted.
    QTest::newRow("a message answers 500") << QSet<int>{2} << false << false << "KEPT" << QList<int>{1, 3}
                                           << int(InboxEndKept);
    QTest::newRow("a fourth message arrives") << QSet<int>{} << true << false << "KEPT" << QList<int>{1, 2, 3}
                                              << int(InboxEndKept);
    QTest::newRow("no form holds the links") << QSet<int>{} << false << true << "NO FORM" << QList<int>{1, 2, 3}
                                             << int(InboxEndNoForm);
}

void TestInboxReader::keepsTheSiteUnlessAllSaved()
{
    QFETCH(QSet<int>, failing);
    QFETCH(bool, fourthArrives);
    QFETCH(bool, linksOutsideForm);
    QFETCH(QString, state);
    QFETCH(QList<int>, saved);
    QFETCH(int, end);
    m_site->failing = failing;
    m_site->linksOutsideForm = linksOutsideForm;
    if (fourthArrives)
        m_site->arrivingAtFirstRead.insert(4, "Paid four");
    auto *form = newForm();
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QCOMPARE(form->Label2->text(), state + "..");
    // The three original messages are read three times in total, whatever the row, and the fourth
    // is never counted.
    QCOMPARE(m_site->count("GET /read?id=1") + m_site->count("GET /read?id=2")
                 + m_site->count("GET /read?id=3"),
             3);
    QCOMPARE(savedFiles(), expectedFiles(saved));
    QCOMPARE(m_site->deletes, QList<QByteArray>{});
    QCOMPARE(m_site->accountDeletes, 0);
    // The site keeps every message, plus the arrival when there was one.
    QCOMPARE(m_site->messageIds().size(), fourthArrives ? 4 : 3);
    delete form;
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted.value(m_posted.posted.size() - 1), (Posted{WM_INBOXFINISHED, end, 1}));
}

// The inbox after the delete tells what the site did: "FINISHED" only when it lists none of the
// saved messages; "KEPT" otherwise, with whether its list is as before (the main program keeps
// knowing the messages) or changed (a message at a saved address may be a new one).
void TestInboxReader::looksAgainAfterTheDelete_data()
{
    using Answer = InboxSite::DeleteAnswer;
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("checkBoxes");
    QTest::addColumn<bool>("deleteButton");
    QTest::addColumn<int>("deletesAtMost");
    QTest::addColumn<bool>("byPosition");
    QTest::addColumn<bool>("arrives"); // a message comes during the delete
    QTest::addColumn<int>("deleteRequests");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("left"); // messages on the site at the end
    QTest::newRow("a question instead of a delete")
        << int(Answer::Asks) << true << true << -1 << false << false << 1 << "KEPT" << int(InboxEndNotDeleted) << 3;
    QTest::newRow("an error instead of a delete")
        << int(Answer::Fails) << true << true << -1 << false << false << 1 << "KEPT" << int(InboxEndNotDeleted) << 3;
    QTest::newRow("no check boxes")
        << int(Answer::Deletes) << false << true << -1 << false << false << 0 << "KEPT" << int(InboxEndNotDeleted)
        << 3;
    QTest::newRow("no delete button")
        << int(Answer::Deletes) << true << false << -1 << false << false << 0 << "KEPT" << int(InboxEndNotDeleted)
        << 3;
    // The site deletes only one message, leaving 2 of the 3.
    QTest::newRow("one of three deleted")
        << int(Answer::Deletes) << true << true << 1 << false << false << 1 << "KEPT" << int(InboxEndPartlyDeleted)
        << 2;
    // With addresses by position, the new message takes a freed place, so the list still seems to
    // hold a saved address and only "KEPT" follows.
    QTest::newRow("by position, a new message at a freed place")
        << int(Answer::Deletes) << true << true << -1 << true << true << 1 << "KEPT" << int(InboxEndPartlyDeleted)
        << 1;
    // With addresses by id, the new message has a link never saved, so the run counts as emptied
    // even though one message is left.
    QTest::newRow("by id, a new message under a new link")
        << int(Answer::Deletes) << true << true << -1 << false << true << 1 << "FINISHED" << int(InboxEndEmptied)
        << 1;
}

void TestInboxReader::looksAgainAfterTheDelete()
{
    QFETCH(int, answer);
    QFETCH(bool, checkBoxes);
    QFETCH(bool, deleteButton);
    QFETCH(int, deletesAtMost);
    QFETCH(bool, byPosition);
    QFETCH(bool, arrives);
    QFETCH(int, deleteRequests);
    QFETCH(QString, state);
    QFETCH(int, end);
    QFETCH(int, left);
    m_site->deleteAnswer = InboxSite::DeleteAnswer(answer);
    m_site->checkBoxes = checkBoxes;
    m_site->deleteButton = deleteButton;
    m_site->deletesAtMost = deletesAtMost;
    m_site->numberByPosition = byPosition;
    if (arrives) // the subject and bytes of the first
        m_site->arrivingAtDelete.insert(4, {QStringLiteral("Paid mail one"), m_site->body(1)});
    // Taken before the form runs, while the site still holds all three messages.
    const QMap<QString, QByteArray> expected = expectedFiles({1, 2, 3});
    auto *form = newForm();
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QCOMPARE(form->Label2->text(), state + "..");
    QCOMPARE(savedFiles(), expected);
    // Without check boxes or a delete button, no delete request is sent at all.
    QCOMPARE(m_site->deletes.size(), deleteRequests);
    QCOMPARE(m_site->accountDeletes, 0);
    QCOMPARE(m_site->messageIds().size(), left);
    delete form;
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted.value(m_posted.posted.size() - 1), (Posted{WM_INBOXFINISHED, end, 1}));
}

void TestInboxReader::loginPageAsksTheMemberThenFinishes()
{
    m_site->loginRequired = true;
    const QMap<QString, QByteArray> expected = expectedFiles({1, 2, 3});
    auto *form = newForm();
    form->show();
    form->activateWindow();
    // The login page stops the run and shows the problem state instead of reading messages.
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->procedureRunning(), 30000);
    const QRect strip = stripGeometry(QGuiApplication::primaryScreen()->availableGeometry().height(), 1);
    // While the problem is shown, the window moves to the problem place beside the strip and takes
    // an 800 by 600 size.
    QCOMPARE(form->geometry(), problemGeometry(strip));
    QCOMPARE(form->size(), QSize(800, 600));
    // No message is read before the member logs in.
    QCOMPARE(m_site->count("GET /read?id=1"), 0);

    // The member logs in within the window's browser, then clicks the caption.
    form->WebBrowser1->load(QUrl(m_site->url("/login")));
    QTRY_COMPARE_WITH_TIMEOUT(m_site->count("GET /login"), 1, 30000);
    // The login page has fully loaded, so its cookie is set before the caption click resumes the
    // run.
    QTRY_VERIFY_WITH_TIMEOUT(!form->WebBrowser1->page()->isLoading(), 30000);
    QTest::mouseClick(form->Label1, Qt::LeftButton);
    // Compared without waiting: the click itself moves the window back to the strip.
    QCOMPARE(form->geometry(), strip);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 60000);
    QCOMPARE(form->Label2->text(), QStringLiteral("FINISHED.."));
    QCOMPARE(savedFiles(), expected);
    QCOMPARE(m_site->deletes.size(), 1);
    delete form;
    QVERIFY(m_posted.settle());
}

void TestInboxReader::emptyInboxClosesAfterOneSecond()
{
    // A site with no messages at all, replacing the one made by init.
    m_site = std::make_unique<InboxSite>();
    QVERIFY(m_site->start());
    auto *form = newForm();
    QElapsedTimer sinceEmpty;
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("EMPTY"), 60000);
    // Starting the timer only once "EMPTY" has been seen can undercount the real time by one poll
    // interval, which is why 900 ms is accepted as the lower bound.
    sinceEmpty.start();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    QCOMPARE(form->Label2->text(), QStringLiteral("EMPTY."));
    QVERIFY(sinceEmpty.elapsed() >= 900);
    QCOMPARE(m_site->requests.filter("/read").size(), 0);
    QCOMPARE(m_site->deletes.size(), 0);
    delete form;
    QVERIFY(m_posted.settle());
}

void TestInboxReader::stopDuringFirstLoadTouchesNothing()
{
    // The site holds back its answer to the inbox request, so the close below lands during the
    // first load.
    m_site->holdInbox = true;
    auto *form = newForm();
    // 300 ms after the inbox is requested, the close caption is clicked while that page is still
    // pending.
    connect(m_site.get(), &InboxSite::requested, form, [form](const QString &request) {
        if (request == "GET /inbox")
            QTimer::singleShot(300, form, [form] { QTest::mouseClick(form->xLabel, Qt::LeftButton); });
    });
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("QUITED"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    // The held inbox request is the only request the site ever receives.
    QCOMPARE(m_site->requests, QStringList{"GET /inbox"});
    QVERIFY(savedFiles().isEmpty());
    delete form;
    QVERIFY(m_posted.settle());
}

int main(int argc, char *argv[])
{
    // Called before the QApplication is constructed.
    ptr::prepareCompanionApplication(); // as the programs do
    QApplication app(argc, argv);
    TestInboxReader test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_inboxreader.moc"
