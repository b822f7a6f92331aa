#pragma once

// A POP3 server in the test's own thread, for replies Dovecot never gives: silence, a reply that
// drips, an impossible message count. It runs while the mail control waits, since the control
// keeps the event loop going.

#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testmail {

class FakePop3 : public QObject
{
public:
    enum Mode { Answer, Silent, Drip }; // Drip: "+OK", then one byte every half second

    QByteArray greeting = "+OK ready\r\n"; ///< empty: the server never says a word
    QList<QByteArray> messages = {"From: a@example.com\r\nSubject: fake\r\n\r\nBody\r\n"};
    QByteArray stat;                       ///< empty: the count of messages
    QMap<int, Mode> retr;                  ///< by message number; Answer where not set
    Mode quit = Answer;
    std::function<void(const QByteArray &command)> onCommand; ///< after each command's answer
    QByteArrayList commands;
    int connections = 0;

    FakePop3()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onInput(s); });
                s->write(greeting);
            }
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    void onInput(QTcpSocket *s)
    {
        while (s->canReadLine()) {
            const QByteArray command = s->readLine().trimmed();
            commands << command;
            const QList<QByteArray> words = command.split(' ');
            const QByteArray verb = words.value(0).toUpper();
            const QByteArray message = messages.value(words.value(1).toInt() - 1);
            if (verb == "CAPA")
                s->write("-ERR no extensions\r\n");
            else if (verb == "STAT")
                s->write(stat.isEmpty() ? "+OK " + QByteArray::number(messages.size()) + " 0\r\n" : stat + "\r\n");
            else if (verb == "UIDL" || verb == "LIST")
                s->write(listing(verb == "UIDL"));
            else if (verb == "TOP")
                s->write("+OK\r\n" + message.left(message.indexOf("\r\n\r\n") + 4) + ".\r\n");
            else if (verb == "RETR")
                reply(s, retr.value(words.value(1).toInt(), Answer), "+OK\r\n" + message + ".\r\n");
            else if (verb == "QUIT")
                reply(s, quit, "+OK bye\r\n");
            else
                s->write("+OK\r\n");
            if (onCommand)
                onCommand(command);
        }
    }
    /// The multi-line answer of UIDL (ids "u1", "u2", ...) or LIST (sizes).
    QByteArray listing(bool ids) const
    {
        QByteArray out = "+OK\r\n";
        for (int i = 0; i < messages.size(); ++i)
            out += QByteArray::number(i + 1) + ' '
                   + (ids ? "u" + QByteArray::number(i + 1) : QByteArray::number(messages[i].size())) + "\r\n";
        return out + ".\r\n";
    }
    void reply(QTcpSocket *s, Mode mode, const QByteArray &answer)
    {
        if (mode == Answer) {
            s->write(answer);
        } else if (mode == Drip) {
            s->write("+OK\r\n");
            auto *drip = new QTimer(s);
            connect(drip, &QTimer::timeout, s, [s] { s->write("x"); });
            drip->start(500);
        }
    }

    QTcpServer m_server;
};

} // namespace testmail
