/*
 * Serves pages set by setPage, and slow pages set by setSlowPage, to HTTP requests on a local
 * port. Each connection buffers until the end of the header, and the path of the request line is
 * recorded. Then a slow path gets headers and part of a body on an open connection, while any
 * other path gets its stored page or a 404 and is closed.
 */
#include "tests/support/pageserver.h"

#include <QTcpSocket>

PageServer::PageServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool PageServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString PageServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PageServer::setPage(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    m_pages.insert(path, {body, contentType});
}

void PageServer::setSlowPage(const QString &path)
{
    m_slow.append(path);
}

void PageServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // The header is removed through its blank line, so a following request on the connection
    // starts at the buffer's front.
    buffer.remove(0, end + 4);
    const QString path = QString::fromLatin1(requestLine.value(1));
    requests.append(path);

    // Slow paths are checked first, so a path both set and slow is served slow.
    if (m_slow.contains(path)) {
        // No length: the browser cannot keep such a connection for reuse, so an abandoned
        // slow page does not hold one of its few connections to this host.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\n\r\n<html><body>still loading");
        emit requested(path);
        return;
    }
    // For an unknown path value() gives an empty pair: 404 with an empty content type and
    // Content-Length 0.
    const auto page = m_pages.value(path);
    const QByteArray status = m_pages.contains(path) ? "200 OK" : "404 Not Found";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + page.second
                  + "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(page.first.size()) + "\r\n\r\n" + page.first);
    socket->disconnectFromHost();
    emit requested(path);
}
