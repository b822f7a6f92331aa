// A small web inbox on 127.0.0.1 for the postcrawl tests and benchmark: the inbox page sets a
// login cookie (or, with a log-in required, a login page does), messages are served only
// with that cookie, and every delete request is recorded. It can behave as sites do: number its
// links by position, show unread subjects in bold, count views in the message pages, and
// answer a delete with a question or an error instead of deleting.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class InboxSite : public QObject
{
    Q_OBJECT
public:
    explicit InboxSite(QObject *parent = nullptr);

    bool start();
    QString url(const QString &path) const;
    /** The link pattern of this site's messages ("127.0.0.1:<port>/read?id="). */
    QString linkPattern() const;

    /** Messages on the site by id, with their subjects and bodies; listed in the order of their
     *  ids. */
    void addMessage(int id, const QString &subject, const QByteArray &body);
    QList<int> messageIds() const { return m_subjects.keys(); }
    QByteArray body(int id) const { return m_bodies.value(id); }

    struct Message {
        QString subject;
        QByteArray body;
    };
    /** The number a message's link and check box carry: its id, or its place in the list. */
    bool numberByPosition = false;
    /** Subjects of messages not read yet are shown in bold. */
    bool boldUnread = false;
    /** A message page ends with its number of views, in a comment and in a script. */
    bool viewCounter = false;
    /** The form of the messages has check boxes, and a delete button. */
    bool checkBoxes = true;
    bool deleteButton = true;
    /** What a delete request gets. */
    enum class DeleteAnswer { Deletes, Asks, Fails };
    DeleteAnswer deleteAnswer = DeleteAnswer::Deletes;
    /** At most this many of the ticked messages are deleted by one request (-1: all). */
    int deletesAtMost = -1;
    /** Added to the messages right after a delete request deleted (they arrive during it). */
    QMap<int, Message> arrivingAtDelete;

    /** The Cookie header of each request, parallel to `requests`. */
    QList<QByteArray> requestCookies;
    /** Cookie the site logs in with; a new one per test keeps the browser's earlier
     *  log-ins from counting. */
    QByteArray cookie = "sid=1";
    /** The inbox page shows a login page until /login has set the cookie. */
    bool loginRequired = false;
    /** The inbox page never finishes. */
    bool holdInbox = false;
    /** Messages answered with 500. */
    QSet<int> failing;
    /** The message links stand outside the form of the check boxes. */
    bool linksOutsideForm = false;
    /** Added to the messages when the first message is read (it arrives during the run). */
    QMap<int, QString> arrivingAtFirstRead;

    /** Requests so far as "<method> <path>", in order. */
    QStringList requests;
    /** Bodies of the delete requests, in order. */
    QList<QByteArray> deletes;
    int accountDeletes = 0;
    int count(const QString &request) const { return int(requests.count(request)); }

signals:
    void requested(const QString &request);

private:
    void onReadyRead(QTcpSocket *socket);
    QByteArray inboxPage() const;
    /** The number that stands for a message in its link and check box, and back. */
    int numberOf(int id) const;
    int idOf(int number) const;
    void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                 const QByteArray &extraHeaders = {});

    QTcpServer m_server;
    QMap<int, QString> m_subjects;
    QHash<int, QByteArray> m_bodies;
    QSet<int> m_read;
    QHash<int, int> m_views;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
