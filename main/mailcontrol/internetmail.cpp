#include "internetmail.h"

#include "mailformat.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace sessioncodes {

const char *nameOf(std::span<const Code> table, int value)
{
    for (const Code &c : table)
        if (c.Value == value)
            return c.Name;
    return "Other";
}

namespace {

int cipherCode(int nid)
{
    switch (nid) {
    case NID_undef: return 0;
    case NID_rc2_cbc: case NID_rc2_40_cbc: return 1;
    case NID_rc4: case NID_rc4_40: return 2;
    case NID_des_cbc: return 4;
    case NID_des_ede3_cbc: return 8;
    case NID_aes_128_cbc: return 32;
    case NID_aes_256_cbc: return 64;
    case NID_aes_128_gcm: return 128;
    case NID_aes_256_gcm: return 256;
    case NID_chacha20_poly1305: return 512;
    case NID_aes_128_ccm: case NID_aes_256_ccm: return 1024;
    default: return Other;
    }
}

int hashCode(int nid)
{
    switch (nid) {
    case NID_undef: return 0;
    case NID_md5: return 1;
    case NID_sha1: return 2;
    case NID_sha256: return 4;
    case NID_sha384: return 8;
    default: return Other;
    }
}

int groupCode(int nid)
{
    switch (nid) {
    case NID_X25519: return 16;
    case NID_X9_62_prime256v1: return 32;
    case NID_secp384r1: return 64;
    case NID_secp521r1: return 128;
    case NID_X448: return 256;
    case NID_ffdhe2048: case NID_ffdhe3072: case NID_ffdhe4096: case NID_ffdhe6144:
    case NID_ffdhe8192: return 4;
    default: return Other;
    }
}

int keyExchangeCode(int kxNid, int groupNid)
{
    switch (kxNid) {
    case NID_undef: return 0;
    case NID_kx_rsa: return 1;
    case NID_kx_dhe: return 4;
    case NID_kx_ecdhe: return 8;
    case NID_kx_any: return groupCode(groupNid); // TLS 1.3: the group is the key exchange
    default: return Other;
    }
}

int protocolCode(int version)
{
    switch (version) {
    case SSL3_VERSION: return 2;
    case TLS1_VERSION: return 8;
    case TLS1_1_VERSION: return 16;
    case TLS1_2_VERSION: return 32;
    case TLS1_3_VERSION: return 64;
    default: return Other;
    }
}

} // namespace
} // namespace sessioncodes

namespace {

/// The longest the event loop waits while the control waits on the server: a Cancel is seen
/// within it, and windows repaint twenty times a second.
constexpr int PollMs = 50;
/// While replies come quickly, window events run at most this often: a burst of short commands
/// (a mail run sends several per message) would otherwise spend more time on the event loop
/// than on the mail.
constexpr int PumpEveryMs = 20;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/// The cause of a failure and what the member can do about it, in the member's words; detail is
/// libcurl's own text, which follows it.
QString friendlyText(int code, const QString &detail = QString())
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Mail server not found: check the server name of the mail account and the internet "
                              "connection");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Cannot connect to the mail server: check the internet connection, and the server name "
                              "and port of the mail account");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The mail server did not answer in time: try again later, or raise the mail time-out "
                              "in the settings");
    case CURLE_PEER_FAILED_VERIFICATION:
        if (detail.contains(QLatin1String("subject name")) || detail.contains(QLatin1String("does not match")))
            return QStringLiteral("The mail server's certificate is not trusted: it is made out to another name. "
                                  "Give the mail account the server name its provider names for secure connections");
        return QStringLiteral("The mail server's certificate is not trusted: if the server has a certificate of its "
                              "own, save that certificate (or its authority's) as a PEM file and name the file in "
                              "ptrkelvane.conf, section [Mail], as CAFile=<file>");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("The certificate file named by CAFile in ptrkelvane.conf, section [Mail], cannot be "
                              "read: correct its path or remove the setting");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("The secure connection failed: check the port and the secure connection options of the "
                              "mail account");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The mail server does not offer a secure connection on this port: check the port and "
                              "the secure connection options of the mail account");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Login denied: wrong user name or password. Check them in the mail account");
    case CURLE_SEND_ERROR: case CURLE_RECV_ERROR: case CURLE_GOT_NOTHING:
        return QStringLiteral("The connection to the mail server broke: try again later");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Invalid mail server name or port: correct them in the mail account");
    default: return QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    }
}

} // namespace

struct CurlHooks
{
    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        // libcurl waits for some replies inside its own loop (the one after a message's end, a
        // QUIT when it drops a connection) and calls only this meanwhile, once a second.
        auto *m = static_cast<TInternetMail *>(self);
        if (m->m_submitting && !m->m_awaitingDataEnd && m->m_wireSize > 0 && ulnow >= m->m_wireSize) {
            // The message is out: its answer may take as long as RFC 5321 lets a server take,
            // and no byte flows meanwhile, so the speed floor no longer applies.
            m->m_awaitingDataEnd = true;
            curl_easy_setopt(m->m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, TInternetMail::DataEndAnswerSec);
            curl_easy_setopt(m->m_curl, CURLOPT_LOW_SPEED_TIME, 0L);
        }
        if (m->m_lastPump.elapsed() >= PollMs)
            m->pumpEvents();
        return m->stopRequested() ? 1 : 0;
    }
    static curl_socket_t openSocket(void *self, curlsocktype, curl_sockaddr *address)
    {
        auto *m = static_cast<TInternetMail *>(self);
        // Once the POP3 session is logged in, another connection would be another session.
        if (m->m_sessionSocket >= 0)
            return CURL_SOCKET_BAD;
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd >= 0)
            m->m_sockets.append(fd);
        return fd;
    }
    static int closeSocket(void *self, curl_socket_t fd)
    {
        static_cast<TInternetMail *>(self)->m_sockets.removeOne(fd);
        return ::close(fd);
    }
};

TInternetMail::TInternetMail(QObject *parent) : QObject(parent)
{
    globalInit();
}

TInternetMail::~TInternetMail()
{
    endSession();
}

int TInternetMail::fail(int code, const QString &text)
{
    m_lastError = code;
    m_errorText = QStringLiteral("%1 (error %2)").arg(text).arg(code);
    return code;
}

int TInternetMail::succeed()
{
    m_lastError = 0;
    m_errorText.clear();
    return 0;
}

int TInternetMail::failFromCurl(int code)
{
    const QString detail = QString::fromUtf8(m_curlError).trimmed();
    // libcurl's speed check ends a transfer with the same code as a reply that never came.
    if (code == CURLE_OPERATION_TIMEDOUT && detail.startsWith(QLatin1String("Operation too slow")))
        return fail(code, QStringLiteral("The mail server sends too slowly: less than %1 bytes a second for %2 s")
                              .arg(SlowTransferFloor)
                              .arg(qMax(1, Timeout)));
    QString text = friendlyText(code, detail);
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return fail(code, text);
}

void TInternetMail::resetSession()
{
    m_broken = false;
    m_sessionSocket = -1;
    m_count = 0;
    m_removed.clear();
    m_headerIndex = -1;
    m_header.clear();
    m_headerIsWhole = false;
    m_sizes.clear();
    m_composed = false;
    m_message.clear();
    m_cipher = m_hash = m_keyExchange = m_protocol = 0;
}

int TInternetMail::OpenSession()
{
    if (m_waiting)
        return fail(Busy, QStringLiteral("The mail control is busy with another operation"));
    CloseSession();
    resetSession();

    const bool implicitTls = Secure && ImplicitTls;
    const bool smtp = Service == Smtp;
    const int port = !smtp ? ServerPort : SubmissionPort > 0 ? SubmissionPort : implicitTls ? 465 : 587;
    const char *scheme = smtp ? (implicitTls ? "smtps" : "smtp") : (implicitTls ? "pop3s" : "pop3");

    // The URL is built by parts, so a server name can never carry a path, user or option.
    CURLU *url = curl_url();
    char *full = nullptr;
    const QByteArray host = ServerName.trimmed().toUtf8();
    const bool urlOk = !host.isEmpty() && port > 0 && port < 65536
                       && curl_url_set(url, CURLUPART_SCHEME, scheme, 0) == CURLUE_OK
                       && curl_url_set(url, CURLUPART_HOST, host.constData(), 0) == CURLUE_OK
                       && curl_url_set(url, CURLUPART_PORT, QByteArray::number(port).constData(), 0)
                              == CURLUE_OK
                       && curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK;
    if (urlOk)
        m_baseUrl = QByteArray(full);
    curl_free(full);
    curl_url_cleanup(url);
    if (!urlOk)
        return fail(CURLE_URL_MALFORMAT, friendlyText(CURLE_URL_MALFORMAT));
    if (m_baseUrl.endsWith('/'))
        m_baseUrl.chop(1);

    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_curl || !m_multi) {
        endSession();
        return fail(CURLE_FAILED_INIT, friendlyText(CURLE_FAILED_INIT));
    }
    CURL *h = m_curl;
    const long timeout = qMax(1, Timeout);
    m_timeout = timeout;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curlError);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, smtp ? "smtp,smtps" : "pop3,pop3s");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A transfer that stalls or drips for the time-out ends as one, however long a message is.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, SlowTransferFloor);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlHooks::progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &CurlHooks::openSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlHooks::closeSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_USERNAME, UserName.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, Password.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(Secure && !implicitTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CA file replaces the bundle; the system's authorities stay reachable through the
    // certificate folder, which libcurl keeps.
    if (!CaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, CaFile.toLocal8Bit().constData());
    if (!smtp && Apop)
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=+APOP");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TInternetMail::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TInternetMail::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &TInternetMail::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);

    // Connect, log in and ask one harmless question: STAT gives the count, NOOP proves SMTP.
    curl_easy_setopt(h, CURLOPT_URL, m_baseUrl.constData());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, smtp ? "NOOP" : "STAT");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    int rc = perform(true);
    if (rc == 0 && !smtp) {
        // "+OK <count> <size>". A count no mailbox holds is a broken reply; it would also overflow
        // the walks over the messages.
        const QList<QByteArray> parts = m_lastLine.trimmed().split(' ');
        bool ok = parts.size() >= 2 && parts[0] == "+OK";
        const qulonglong count = ok ? parts[1].toULongLong(&ok) : 0;
        if (!ok)
            rc = fail(UnexpectedReply, QStringLiteral("Unexpected answer of the mail server to STAT"));
        else if (count > qulonglong(MaxMessageCount))
            rc = fail(UnexpectedReply, QStringLiteral("The mail server reports %1 messages, more than a mailbox holds")
                                           .arg(count));
        else
            m_count = int(count);
        // From now on no other connection may take this one's place.
        if (rc == 0)
            m_sessionSocket = m_sockets.isEmpty() ? -1 : m_sockets.last();
    }
    if (rc != 0) {
        // Nothing was done in the mailbox yet, so the session may end any way it can.
        const int error = m_lastError;
        const QString text = m_errorText;
        CloseSession();
        m_lastError = error;
        m_errorText = text;
        return rc;
    }
    return succeed();
}

int TInternetMail::CloseSession()
{
    if (m_waiting)
        return fail(Busy, QStringLiteral("The mail control is busy with another operation"));
    int rc = 0;
    // QUIT on a live connection only: a broken one must not carry out this session's removals.
    if (m_curl && !m_broken && sessionAlive())
        rc = performCommand("QUIT", true);
    endSession();
    m_composed = false;
    m_message.clear();
    return rc;
}

void TInternetMail::endSession()
{
    // libcurl would send a QUIT of its own when it closes a connection, waiting for the answer
    // without the event loop and without a cancel: it finds the connection given up already.
    giveUpConnection();
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    m_sessionSocket = -1;
}

void TInternetMail::giveUpConnection()
{
    // Nothing more goes out or comes in; libcurl closes the sockets itself.
    for (const int fd : std::as_const(m_sockets))
        ::shutdown(fd, SHUT_RDWR);
}

bool TInternetMail::sessionAlive() const
{
    const int fd = m_sessionSocket >= 0 ? m_sessionSocket : m_sockets.isEmpty() ? -1 : m_sockets.last();
    if (fd < 0 || !m_sockets.contains(fd))
        return false;
    // Nothing read yet, or bytes waiting: open. End of stream or a reset: closed by the server.
    char probe = 0;
    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

void TInternetMail::pumpEvents()
{
    m_lastPump.restart();
    QCoreApplication::processEvents();
}

bool TInternetMail::stopRequested()
{
    if (m_submitting)
        return false; // a reply being submitted is completed (see SubmitMessage)
    if (m_stopped)
        return true;
    m_stopped = m_cancelledBefore ? m_waitClock.elapsed() >= FinishAfterCancelMs
                                  : cancelRequested && cancelRequested();
    if (m_stopped)
        giveUpConnection();
    return m_stopped;
}

int TInternetMail::runTransfer()
{
    m_waiting = true;
    m_stopped = false;
    m_cancelledBefore = cancelRequested && cancelRequested();
    m_waitClock.start();
    if (!m_lastPump.isValid())
        m_lastPump.start();
    int result = CURLE_FAILED_INIT;
    bool done = curl_multi_add_handle(m_multi, m_curl) != CURLM_OK;
    // After a stop the progress hook and the given-up connection end the transfer at once; a few
    // more rounds are only a safety.
    for (int roundsAfterStop = 0; !done && roundsAfterStop < 10;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (stopRequested()) {
            ++roundsAfterStop;
            result = CURLE_ABORTED_BY_CALLBACK;
        }
        curl_multi_poll(m_multi, nullptr, 0, m_stopped ? 1 : PollMs, nullptr);
        if (!m_stopped && m_lastPump.elapsed() >= PumpEveryMs)
            pumpEvents();
    }
    curl_multi_remove_handle(m_multi, m_curl);
    m_waiting = false;
    return result;
}

int TInternetMail::perform(bool firstOfSession)
{
    if (m_waiting)
        return fail(Busy, QStringLiteral("The mail control is busy with another operation"));
    if (!m_curl)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));
    const QString lost = QStringLiteral("The connection to the mail server was lost");
    if (m_broken)
        return fail(ConnectionLost, lost);
    const bool pop3 = Service == Pop3;
    // A POP3 session must not be replaced by a new one: its message numbers and removals belong
    // to it. A connection the server closed is noticed before a command is sent; libcurl may
    // not open another one (the socket hook refuses it).
    if (!firstOfSession && pop3 && !sessionAlive()) {
        m_broken = true;
        return fail(ConnectionLost, lost);
    }
    m_curlError[0] = 0;
    m_body.clear();
    m_bodyTooLarge = false;
    m_lastLine.clear();
    const int rc = runTransfer();
    if (m_sessionSocket >= 0 && !m_sockets.contains(m_sessionSocket))
        m_broken = true;
    if (rc == CURLE_OK)
        return 0;
    if (m_stopped) {
        m_broken = true;
        return fail(Cancelled, QStringLiteral("Cancelled while waiting for the mail server"));
    }
    if (m_bodyTooLarge)
        return fail(MessageTooLarge, QStringLiteral("The message is too large"));
    if (pop3 && !firstOfSession && rc == CURLE_COULDNT_CONNECT)
        return fail(ConnectionLost, lost);
    return failFromCurl(rc);
}

int TInternetMail::performCommand(const QByteArray &command, bool noBody, const QByteArray &path)
{
    if (!m_curl)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));
    const QByteArray url = m_baseUrl + '/' + path;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
    return perform(false);
}

int TInternetMail::MessageCount()
{
    return m_count;
}

bool TInternetMail::headerOf(int index, QByteArray &header, int &result)
{
    result = 0;
    if (!m_curl || Service != Pop3) {
        result = fail(NotConnected, QStringLiteral("No open session with the mail server"));
        return false;
    }
    // Past the end or removed: no message, which the caller sees as an empty field.
    if (index < 0 || index >= m_count + m_removed.size() || m_removed.contains(index))
        return false;
    if (index != m_headerIndex) {
        m_headerIndex = -1;
        m_header.clear();
        // A body has no more lines than octets: TOP with the size as its line count gives the
        // whole message.
        const qint64 size = m_sizes.value(index, -1);
        const bool whole = size >= 0 && size <= WholeFetchLimit;
        result = performCommand("TOP " + QByteArray::number(index + 1) + ' ' + QByteArray::number(whole ? size : 0), false);
        if (result != 0)
            return false;
        m_header = m_body;
        m_body.clear();
        // Only what the listing promised counts as the whole message: a server that cuts TOP
        // short, or counts otherwise, is asked with RETR.
        m_headerIsWhole = whole && m_header.size() == size;
        m_headerIndex = index;
    }
    header = m_header;
    return true;
}

int TInternetMail::ReadHeaderField(const QString &name, QString &value)
{
    value.clear();
    QByteArray header;
    int rc = 0;
    if (!headerOf(MessageIndex, header, rc))
        return rc == 0 ? succeed() : rc;
    const QString raw = mailformat::headerField(header, name);
    value = name.compare(QLatin1String("From"), Qt::CaseInsensitive) == 0
                ? mailformat::addressOf(raw)
                : mailformat::decodeWords(raw);
    return succeed();
}

int TInternetMail::ReadMessage(int index, QString &text)
{
    text.clear();
    if (!m_curl || Service != Pop3)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));
    if (index < 0 || index >= m_count + m_removed.size() || m_removed.contains(index))
        return fail(NoSuchMessage, QStringLiteral("There is no message %1").arg(index));
    if (index == m_headerIndex && m_headerIsWhole) {
        text = mailformat::decodeText(m_header);
        return succeed();
    }
    const int rc = performCommand(QByteArray(), false, QByteArray::number(index + 1));
    if (rc != 0)
        return rc;
    text = mailformat::decodeText(m_body);
    m_body.clear();
    return succeed();
}

int TInternetMail::RemoveMessage(int index)
{
    if (!m_curl || Service != Pop3)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));
    if (index < 0 || index >= m_count + m_removed.size() || m_removed.contains(index))
        return fail(NoSuchMessage, QStringLiteral("There is no message %1").arg(index));
    const int rc = performCommand("DELE " + QByteArray::number(index + 1), true);
    if (rc != 0)
        return rc;
    m_removed.insert(index);
    --m_count;
    if (m_headerIndex == index)
        m_headerIndex = -1;
    return succeed();
}

int TInternetMail::readListing(const QByteArray &command, QList<QByteArray> &values)
{
    // "<number> <value>" per line; a line of another form is passed by, so one odd line costs
    // its message's entry and nothing else.
    values.clear();
    if (!m_curl || Service != Pop3)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));
    const int rc = performCommand(command, false);
    if (rc != 0)
        return rc;
    const int total = m_count + int(m_removed.size());
    values.resize(total);
    for (const QByteArray &line : m_body.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        bool ok = false;
        const int number = parts.value(0).toInt(&ok);
        if (ok && parts.size() == 2 && number >= 1 && number <= total && !parts[1].isEmpty())
            values[number - 1] = parts[1];
    }
    m_body.clear();
    return succeed();
}

int TInternetMail::ReadUniqueIds(QStringList &uids)
{
    uids.clear();
    QList<QByteArray> values;
    const int rc = readListing("UIDL", values);
    if (rc == CURLE_WEIRD_SERVER_REPLY) // the answer was "-ERR"
        return fail(NoUniqueIds, QStringLiteral("The mail server gives no unique message ids (UIDL)"));
    if (rc != 0)
        return rc;
    for (const QByteArray &v : std::as_const(values))
        uids << QString::fromLatin1(v);
    return succeed();
}

int TInternetMail::ReadMessageSizes(QList<qint64> &sizes)
{
    sizes.clear();
    QList<QByteArray> values;
    const int rc = readListing("LIST", values);
    if (rc != 0)
        return rc;
    for (const QByteArray &v : std::as_const(values)) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        sizes << (ok && n >= 0 ? n : -1);
    }
    m_sizes = sizes;
    return succeed();
}

int TInternetMail::ComposeMessage(const QString &from, const QString &to, const QString &cc,
                                  const QString &bcc, const QString &subject, const QString &body)
{
    // Whatever happens here, an earlier message is never sent in place of this one.
    m_composed = false;
    m_message.clear();
    const QString sender = mailformat::addressOf(from);
    const QString recipient = mailformat::addressOf(to);
    const QString copy = mailformat::addressOf(cc);
    const QString blind = mailformat::addressOf(bcc);
    for (const QString *a : {&sender, &recipient})
        if (!mailformat::isPlainAddress(*a))
            return fail(BadAddress, QStringLiteral("Invalid mail address \"%1\"").arg(*a));
    for (const QString *a : {&copy, &blind})
        if (!a->isEmpty() && !mailformat::isPlainAddress(*a))
            return fail(BadAddress, QStringLiteral("Invalid mail address \"%1\"").arg(*a));
    m_from = sender;
    m_recipients = QStringList{recipient};
    if (!copy.isEmpty())
        m_recipients << copy;
    if (!blind.isEmpty())
        m_recipients << blind;
    m_message = mailformat::buildMessage(sender, recipient, copy, subject, body,
                                         QDateTime::currentDateTime());
    m_composed = true;
    return succeed();
}

int TInternetMail::SubmitMessage()
{
    if (!m_composed)
        return fail(NothingComposed, QStringLiteral("No message has been composed"));
    m_composed = false; // sent at most once, whatever the outcome
    if (!m_curl || Service != Smtp)
        return fail(NotConnected, QStringLiteral("No open session with the mail server"));

    curl_slist *rcpt = nullptr;
    for (const QString &r : std::as_const(m_recipients))
        rcpt = curl_slist_append(rcpt, r.toLatin1().constData());
    const QByteArray from = m_from.toLatin1();
    m_uploaded = 0;
    // libcurl doubles a dot that begins a line; it counts the doubled bytes as sent.
    m_wireSize = m_message.size() + m_message.count("\n.") + (m_message.startsWith('.') ? 1 : 0);
    m_submitting = true;
    m_awaitingDataEnd = false;
    m_answerAfterData = false;
    curl_easy_setopt(m_curl, CURLOPT_URL, m_baseUrl.constData());
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(m_curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_message.size()));
    int rc = perform(false);
    curl_off_t sent = 0;
    curl_easy_getinfo(m_curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    m_submitting = false;
    m_awaitingDataEnd = false;
    curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_timeout);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, m_timeout);
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpt);
    m_message.clear();
    // An answer to the message's end is the server's word either way; without one nobody can
    // tell a lost message from a lost answer.
    if (rc != 0 && sent >= m_wireSize && !m_answerAfterData)
        rc = fail(AnswerLost, QStringLiteral("The whole message was sent, but the mail server did not confirm it: %1")
                                  .arg(m_errorText));
    return rc != 0 ? rc : succeed();
}

QString TInternetMail::SenderAddress(const QString &userName, const QString &host)
{
    return mailformat::senderAddress(userName, host);
}

void TInternetMail::captureTls()
{
    const curl_tlssessioninfo *info = nullptr;
    if (curl_easy_getinfo(m_curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
        || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return;
    SSL *ssl = static_cast<SSL *>(info->internals);
    const SSL_CIPHER *c = SSL_get_current_cipher(ssl);
    if (!c)
        return;
    using namespace sessioncodes;
    m_cipher = cipherCode(SSL_CIPHER_get_cipher_nid(c));
    int digest = SSL_CIPHER_get_digest_nid(c);
    if (digest == NID_undef) { // AEAD: no record MAC, the handshake hash stands for it
        const EVP_MD *md = SSL_CIPHER_get_handshake_digest(c);
        digest = md ? EVP_MD_get_type(md) : NID_undef;
    }
    m_hash = hashCode(digest);
    m_keyExchange = keyExchangeCode(SSL_CIPHER_get_kx_nid(c), SSL_get_negotiated_group(ssl));
    m_protocol = protocolCode(SSL_version(ssl));
}

size_t TInternetMail::onWrite(char *data, size_t size, size_t count, void *self)
{
    auto *m = static_cast<TInternetMail *>(self);
    const size_t n = size * count;
    if (m->m_body.size() + qsizetype(n) > MaxMessageSize) {
        m->m_bodyTooLarge = true;
        return 0;
    }
    m->m_body.append(data, qsizetype(n));
    return n;
}

size_t TInternetMail::onHeader(char *data, size_t size, size_t count, void *self)
{
    // Every server reply line passes here; the negotiated parameters can only be read while
    // the connection is in use.
    auto *m = static_cast<TInternetMail *>(self);
    const size_t n = size * count;
    m->m_lastLine = QByteArray(data, qsizetype(n));
    if (m->m_submitting && m->m_uploaded == m->m_message.size())
        m->m_answerAfterData = true;
    m->captureTls();
    return n;
}

size_t TInternetMail::onRead(char *data, size_t size, size_t count, void *self)
{
    auto *m = static_cast<TInternetMail *>(self);
    const qsizetype n = qMin(qsizetype(size * count), m->m_message.size() - m->m_uploaded);
    memcpy(data, m->m_message.constData() + m->m_uploaded, size_t(n));
    m->m_uploaded += n;
    return size_t(n);
}
