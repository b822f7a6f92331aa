// A small web inbox on 127.0.0.1 for the postcrawl tests and benchmark: the inbox page sets a
// login cookie (or, with a log-in required, a login page does), messages are served only
// with that cookie, and every delete request is recorded.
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

    /** Messages on the site by id, with their subjects and bodies. */
    void addMessage(int id, const QString &subject, const QByteArray &body);
    QList<int> messageIds() const { return m_subjects.keys(); }
    QByteArray body(int id) const { return m_bodies.value(id); }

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
    void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                 const QByteArray &extraHeaders = {});

    QTcpServer m_server;
    QMap<int, QString> m_subjects;
    QHash<int, QByteArray> m_bodies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
