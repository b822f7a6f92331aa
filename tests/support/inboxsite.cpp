/*
 * Serves the inbox test site over raw HTTP on a local port. Each connection's bytes collect in a
 * per-socket buffer until the header and the body its Content-Length announces have arrived. Then
 * onReadyRead records the request and its cookies, routes on the path, and answers through
 * respond, which closes the connection. inboxPage builds the list from the id-ordered subjects
 * map, with numberOf and idOf translating between ids and the numbers in links and check boxes.
 * Reads and deletes change the shared maps, so later inbox pages show what earlier requests did.
 */
#include "tests/support/inboxsite.h"

#include <QTcpSocket>
#include <QUrlQuery>

InboxSite::InboxSite(QObject *parent)
    : QObject(parent)
{
    // Each socket is parented to the site so it is freed with it, and its disconnected handler
    // drops its buffer before deleting it, so m_buffers keeps no entry for a dead socket.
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

bool InboxSite::start()
{
    // Port 0 lets the system pick a free port; url and linkPattern read it back through
    // serverPort, so they only make sense after start succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString InboxSite::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

QString InboxSite::linkPattern() const
{
    return QStringLiteral("127.0.0.1:%1/read?id=").arg(m_server.serverPort());
}

void InboxSite::addMessage(int id, const QString &subject, const QByteArray &body)
{
    m_subjects.insert(id, subject);
    m_bodies.insert(id, body);
}

int InboxSite::numberOf(int id) const
{
    // By position the number is the 1-based place of the id among the sorted keys: over ids {5, 9,
    // 12}, id 9 gets 2.
    return numberByPosition ? int(m_subjects.keys().indexOf(id)) + 1 : id;
}

int InboxSite::idOf(int number) const
{
    // The reverse of numberOf: number 2 over ids {5, 9, 12} gives 9; a number outside 1..count
    // gives -1, which no message has, so /read answers it with 500.
    return numberByPosition ? m_subjects.keys().value(number - 1, -1) : number;
}

QByteArray InboxSite::inboxPage() const
{
    QByteArray rows, links;
    for (auto it = m_subjects.cbegin(); it != m_subjects.cend(); ++it) {
        const QByteArray number = QByteArray::number(numberOf(it.key()));
        // The subject is escaped before the bold tags go around it, so only the tags are markup.
        QByteArray subject = it.value().toHtmlEscaped().toUtf8();
        if (boldUnread && !m_read.contains(it.key()))
            subject = "<b>" + subject + "</b>";
        const QByteArray link = "<a href=\"" + url("/read?id=" + number).toUtf8() + "\">" + subject + "</a>";
        const QByteArray box = checkBoxes ? "<input type=\"checkbox\" name=\"del\" value=\"" + number + "\">"
                                          : QByteArray();
        // With linksOutsideForm a row shows just "message N" and the links are listed after the
        // form instead.
        rows += "<tr><td>" + box + "</td><td>" + (linksOutsideForm ? QByteArray("message ") + number : link)
            + "</td></tr>\n";
        links += link + "<br>\n";
    }
    // The /delete form holds the rows, a "Mark read" submit named "read" and, optionally, a
    // "Delete selected" submit named "go"; account deletion is a separate form.
    return "<html><head><title>Inbox</title></head><body><h1>Your inbox</h1>\n"
           "<form method=\"post\" action=\"/delete\"><table>\n"
        + rows + "</table><input type=\"submit\" value=\"Mark read\" name=\"read\">"
        + (deleteButton ? QByteArray("<input type=\"submit\" value=\"Delete selected\" name=\"go\">") : QByteArray())
        + "</form>\n" + (linksOutsideForm ? links : QByteArray())
        + (m_subjects.isEmpty() ? QByteArray("<p>No messages.</p>\n") : QByteArray())
        + "<form method=\"post\" action=\"/account\"><input type=\"checkbox\" name=\"sure\">"
          "<input type=\"submit\" value=\"Delete account\"></form>\n</body></html>";
}

void InboxSite::respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                        const QByteArray &extraHeaders)
{
    // extraHeaders sits right before Content-Length, so each header in it must end in CRLF.
    socket->write("HTTP/1.1 " + status
                  + "\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                  + body);
    socket->disconnectFromHost();
}

void InboxSite::onReadyRead(QTcpSocket *socket)
{
    // The first readyRead of a socket creates its empty buffer; data accumulates across calls
    // until the blank line after the header appears.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.left(headEnd);
    qsizetype length = 0;
    bool loggedIn = false;
    QByteArray cookies;
    // Lines are trimmed, which drops the CR, and names are compared in lower case. With several
    // Cookie headers, cookies keeps the last, while loggedIn is set if any of them holds exactly
    // the site's cookie pair.
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
        if (l.toLower().startsWith("cookie:"))
            cookies = l.mid(7).trimmed();
        if (l.toLower().startsWith("cookie:"))
            for (const QByteArray &c : l.mid(7).split(';'))
                loggedIn = loggedIn || c.trimmed() == cookie;
    }
    // The whole body must be there: header, the four bytes of the blank line, then length bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    const QByteArray body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    // "GET /read?id=2 HTTP/1.1" splits into method "GET" and target "/read?id=2".
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    const QString target = QString::fromLatin1(requestLine.value(1));
    const QString request = QString::fromLatin1(method) + QLatin1Char(' ') + target;
    // Both lists grow together before routing, so they stay parallel and every request, even a
    // 404, is recorded.
    requests.append(request);
    requestCookies.append(cookies);
    const QUrl url(target);
    const QByteArray setCookie = "Set-Cookie: " + cookie + "; Path=/\r\n";

    if (url.path() == QLatin1String("/inbox")) {
        // Headers with no length and no disconnect: the page never finishes loading.
        if (holdInbox) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html>");
        } else if (loginRequired && !loggedIn) {
            respond(socket, "200 OK",
                    "<html><body><form action=\"/login\"><p>Please log in</p>"
                    "<input type=\"submit\" value=\"Log in\"></form></body></html>");
        } else {
            // Without loginRequired the inbox page itself sets the cookie; with it, only /login
            // does.
            respond(socket, "200 OK", inboxPage(), loginRequired ? QByteArray() : setCookie);
        }
    } else if (url.path() == QLatin1String("/login")) {
        respond(socket, "200 OK", "<html><body>Welcome</body></html>", setCookie);
    } else if (url.path() == QLatin1String("/read")) {
        // A missing or non-numeric id parses as 0 before idOf maps it.
        const int id = idOf(QUrlQuery(url).queryItemValue(QStringLiteral("id")).toInt());
        // The map is emptied after use, so these messages arrive at the first /read only, even one
        // that is refused; each body is "late " plus its subject.
        for (auto it = arrivingAtFirstRead.cbegin(); it != arrivingAtFirstRead.cend(); ++it)
            addMessage(it.key(), it.value(), "late " + it.value().toUtf8());
        arrivingAtFirstRead.clear();
        // Login is checked first, so a refused read neither marks the message read nor counts a
        // view.
        if (!loggedIn) {
            respond(socket, "403 Forbidden", "<html><body>Log in first</body></html>");
        } else if (failing.contains(id) || !m_bodies.contains(id)) {
            respond(socket, "500 Internal Server Error", "<html><body>Failed</body></html>");
        } else {
            m_read.insert(id);
            // Views count only successful reads; the first gives 1.
            const QByteArray views = QByteArray::number(++m_views[id]);
            respond(socket, "200 OK",
                    m_bodies.value(id)
                        + (viewCounter ? "<!-- views: " + views + " --><script>var views = " + views + ";</script>"
                                       : QByteArray()));
        }
    } else if (url.path() == QLatin1String("/delete") && method == "POST") {
        // The body is recorded before the answer is chosen, so requests that fail or are asked
        // about appear in deletes too.
        deletes.append(body);
        if (deleteAnswer == DeleteAnswer::Fails) {
            respond(socket, "500 Internal Server Error", "<html><body>Failed</body></html>");
        } else if (deleteAnswer == DeleteAnswer::Asks) {
            respond(socket, "200 OK",
                    "<html><body><form method=\"post\" action=\"/delete\"><p>Really delete the messages?</p>"
                    "<input type=\"submit\" value=\"Yes\"></form></body></html>");
        } else {
            // Only "del=" pairs count, up to deletesAtMost: "del=1&del=3&go=x" with deletesAtMost
            // 1 removes only number 1.
            QList<int> ticked;
            for (const QByteArray &pair : body.split('&'))
                if (pair.startsWith("del=") && (deletesAtMost < 0 || ticked.size() < deletesAtMost))
                    ticked << idOf(pair.mid(4).toInt()); // before any goes, as positions move
            for (const int id : std::as_const(ticked))
                m_subjects.remove(id), m_bodies.remove(id);
            // These are added after the removal, so none of them is deleted by this request.
            for (auto it = arrivingAtDelete.cbegin(); it != arrivingAtDelete.cend(); ++it)
                addMessage(it.key(), it.value().subject, it.value().body);
            arrivingAtDelete.clear();
            respond(socket, "200 OK", "<html><body>Deleted</body></html>");
        }
    } else if (url.path() == QLatin1String("/account") && method == "POST") {
        ++accountDeletes;
        respond(socket, "200 OK", "<html><body>Account deleted</body></html>");
    } else {
        // Anything else, including a GET of /delete or /account, gets 404.
        respond(socket, "404 Not Found", "<html><body>Not found</body></html>");
    }
    // Emitted after the answer is written, for every complete request, the held inbox included.
    emit requested(request);
}
