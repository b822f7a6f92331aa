// A small HTTP server on 127.0.0.1 for the companion tests: fixed pages, and slow pages
// that send their headers and part of the body and then hold the connection open.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class PageServer : public QObject
{
    Q_OBJECT
public:
    explicit PageServer(QObject *parent = nullptr);

    bool start();
    QString url(const QString &path) const;

    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &contentType = "text/html");
    /** The page never finishes loading. */
    void setSlowPage(const QString &path);

    /** Paths requested so far, in order. */
    QStringList requests;
    int requestCount(const QString &path) const { return int(requests.count(path)); }

signals:
    void requested(const QString &path);

private:
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, QPair<QByteArray, QByteArray>> m_pages;
    QStringList m_slow;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
