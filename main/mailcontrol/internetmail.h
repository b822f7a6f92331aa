#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

/**
 * @short Codes of the negotiated TLS parameters, as the account dialog shows them.
 *
 * The first values of each group are the account dialog's own; the rest are ours, for what
 * today's servers negotiate. A plain connection gives 0 everywhere; "Other" marks a value
 * that has no code of its own.
 *
 * | group        | codes                                                                      |
 * |--------------|----------------------------------------------------------------------------|
 * | cipher       | None 0, RC2 1, RC4 2, DES 4, DES3 8, Skip Jack 16, AES-128 32, AES-256 64, |
 * |              | AES-128-GCM 128, AES-256-GCM 256, ChaCha20-Poly1305 512, AES-CCM 1024,     |
 * |              | Other 32768                                                                |
 * | hash         | None 0, MD5 1, SHA 2, SHA-256 4, SHA-384 8, Other 32768 (for AEAD ciphers  |
 * |              | the hash of the handshake)                                                 |
 * | key exchange | None 0, RSA 1, KEA 2, DH 4, ECDHE 8; TLS 1.3 groups: X25519 16, P-256 32,  |
 * |              | P-384 64, P-521 128, X448 256 (finite-field groups are DH 4), Other 32768  |
 * | protocol     | None 0, SSL2 1, SSL3 2, PCT1 4, TLS1 8, TLS1.1 16, TLS1.2 32, TLS1.3 64    |
 */
namespace sessioncodes {

struct Code {
    int Value;
    const char *Name;
};

inline constexpr int Other = 32768;

inline constexpr Code Cipher[] = {
    {0, "None"},         {1, "RC2"},          {2, "RC4"},
    {4, "DES"},          {8, "DES3"},         {16, "Skip Jack"},
    {32, "AES-128"},     {64, "AES-256"},     {128, "AES-128-GCM"},
    {256, "AES-256-GCM"}, {512, "ChaCha20-Poly1305"}, {1024, "AES-CCM"},
    {Other, "Other"}};
inline constexpr Code Hash[] = {{0, "None"},    {1, "MD5"},     {2, "SHA"},
                                {4, "SHA-256"}, {8, "SHA-384"}, {Other, "Other"}};
inline constexpr Code KeyExchange[] = {{0, "None"},   {1, "RSA"},    {2, "KEA"},    {4, "DH"},
                                       {8, "ECDHE"},  {16, "X25519"}, {32, "P-256"}, {64, "P-384"},
                                       {128, "P-521"}, {256, "X448"}, {Other, "Other"}};
inline constexpr Code Protocol[] = {{0, "None"}, {1, "SSL2"},    {2, "SSL3"},    {4, "PCT1"},
                                    {8, "TLS1"}, {16, "TLS1.1"}, {32, "TLS1.2"}, {64, "TLS1.3"}};

/** The name of a code in one of the tables above; "Other" for a value it lacks. */
const char *nameOf(std::span<const Code> table, int value);

} // namespace sessioncodes

typedef void CURL;
typedef void CURLM;

/**
 * @short The mail control `InternetMail1`: one POP3 mailbox session, or one SMTP submission
 * session, per OpenSession, over libcurl with OpenSSL.
 *
 * How an account's settings reach the server:
 *
 * | setting                      | POP3 (Service = Pop3)                | SMTP (Service = Smtp)             |
 * |------------------------------|--------------------------------------|-----------------------------------|
 * | Secure false                 | plain POP3 on ServerPort             | plain SMTP on the submission port |
 * | Secure, ImplicitTls false    | STLS on ServerPort, required         | STARTTLS, required                |
 * | Secure, ImplicitTls true     | POP3S: TLS from the first byte       | SMTPS: TLS from the first byte    |
 * | Apop                         | APOP login (plain or TLS)            | not used                          |
 * | Apop false                   | the best SASL mechanism the server   | AUTH when the server offers it    |
 * |                              | offers (CAPA), else USER/PASS        |                                   |
 * | submission port              | -                                    | SubmissionPort when above 0, else 465 with implicit TLS, 587 otherwise |
 *
 * An account row maps to it so: Secure = (SECURE = 'Y'), ImplicitTls = (SECURE = 'Y' and
 * NOSTARTTLS = 'Y'), Apop = (SECURE = 'Y' and APOP = 'Y'). NOEXT needs no setting: a server
 * without protocol extensions answers CAPA with an error, and the login then falls back to
 * USER/PASS by itself.
 * `Options` keeps the option sum the caller computes from those flags; it does not steer the
 * connection, because its sum cannot tell NOEXT with NOSTARTTLS from APOP.
 *
 * TLS always verifies the server's certificate and host name against the system's authorities
 * plus CaFile when set; a failed check fails OpenSession. Nothing here logs, and no error text
 * holds a password.
 *
 * Operations return 0 on success, else the error code that LastError then gives (a libcurl code,
 * or one of the codes below) with ErrorText. Messages are numbered from 0 (POP3 message i + 1).
 * MessageCount counts the messages of the mailbox not removed in this session. A removal takes
 * effect when the session ends with QUIT in CloseSession; a session whose connection broke never
 * sends QUIT, so its removals do not happen. A session never reconnects behind the caller's back.
 *
 * Waits on the server: an operation returns only when its exchange is over, but the event loop
 * keeps running meanwhile (windows repaint, Cancel can be pressed). Every wait is bounded: the
 * connect and each reply by Timeout, a message coming or going slower than SlowTransferFloor
 * bytes a second for Timeout seconds ends as a time-out too. When cancelRequested turns true
 * during a wait, the operation ends within a poll interval with Cancelled; an operation begun
 * after the cancel (the caller finishing what it has in hand: a removal, the reply being sent,
 * QUIT) runs on, but at most FinishAfterCancelMs. A cancel that cuts a reply short gives the
 * connection up: neither protocol can stop a reply half-way, and nothing more may be sent on it
 * (a message's end would submit half a reply). An operation called while another one waits (from
 * a window message) fails with Busy. libcurl waits for two replies inside its own loop: SMTP's
 * answer to a message's end, and the QUIT it sends itself when it drops a connection after an
 * error; there window messages run and a cancel is seen once a second. A submission is the
 * exception to cancelling: see SubmitMessage.
 *
 * The operations are virtual so that a test can put a failing control in its place.
 */
class TInternetMail : public QObject
{
    Q_OBJECT
public:
    enum MailService { Pop3, Smtp };
    enum ErrorCode {
        NotConnected = 1001,     ///< no open session
        ConnectionLost = 1002,   ///< the server closed the session
        NoSuchMessage = 1003,    ///< index outside the mailbox or removed
        UnexpectedReply = 1004,  ///< a reply that is not what POP3 or SMTP promise
        NothingComposed = 1005,  ///< SubmitMessage without a successful ComposeMessage
        BadAddress = 1006,       ///< an address that cannot go into a message
        MessageTooLarge = 1007,  ///< a message above MaxMessageSize
        Cancelled = 1008,        ///< cancelRequested ended the wait
        Busy = 1009,             ///< called while another operation of this control waits
        NoUniqueIds = 1010,      ///< the server refuses UIDL (an optional POP3 command)
        AnswerLost = 1011,       ///< a whole message went out, but no answer to its end came
    };
    static constexpr qsizetype MaxMessageSize = 64 * 1024 * 1024;
    /// More messages than any POP3 mailbox holds: a STAT reply above it is taken as broken.
    static constexpr int MaxMessageCount = 1000000;
    /// Bytes a second below which a transfer counts as stalled (see the class comment).
    static constexpr long SlowTransferFloor = 1024;
    static constexpr int FinishAfterCancelMs = 3000;
    /// How long a submission waits for the answer to a message's end (RFC 5321, 4.5.3.2.6).
    static constexpr long DataEndAnswerSec = 600;

    explicit TInternetMail(QObject *parent = nullptr);
    ~TInternetMail() override;

    // Settings, used by the next OpenSession.
    QString ServerName;
    int ServerPort = 110;
    QString UserName;
    QString Password;
    int Timeout = 5;            ///< seconds for the connect and for every server response
    bool Secure = false;
    int Options = 0;
    bool ImplicitTls = false;
    bool Apop = false;
    QString CaFile;             ///< extra trusted authorities (PEM), beside the system's
    MailService Service = Pop3;
    int SubmissionPort = 0;

    /** The message that ReadHeaderField reads. */
    int MessageIndex = 0;

    /** Polled while an operation waits on the server; true ends the wait (see above). */
    std::function<bool()> cancelRequested;

    virtual int OpenSession();
    /** Ends the session: QUIT, so the removals of this session take effect; the QUIT's error
     *  when it fails. Destroying the control ends a session without QUIT, since no event loop
     *  may run in a destructor. */
    virtual int CloseSession();
    bool Connected() const { return m_curl != nullptr; }

    int LastError() const { return m_lastError; }
    QString ErrorText() const { return m_errorText; }

    int SessionCipher() const { return m_cipher; }
    int SessionHash() const { return m_hash; }
    int SessionKeyExchange() const { return m_keyExchange; }
    int SessionProtocol() const { return m_protocol; }

    virtual int MessageCount();
    /** A header field of message MessageIndex: the addr-spec for "From", decoded encoded
     *  words for any other field. Empty (and 0) where the index holds no message. */
    virtual int ReadHeaderField(const QString &name, QString &value);
    /** The whole message source as the server sends it, as text (UTF-8, else Windows-1252). */
    virtual int ReadMessage(int index, QString &text);
    virtual int RemoveMessage(int index);
    /** The server's unique id (UIDL) of every message of the session, by index, from one
     *  listing; an index the listing leaves out (removed in this session) gets an empty id.
     *  NoUniqueIds when the server answers UIDL with an error. libcurl ends a session whose
     *  command the server refuses (with QUIT), so ask it before removing anything. */
    virtual int ReadUniqueIds(QStringList &uids);
    /** The size in octets of every message of the session, by index, from one LIST listing;
     *  -1 for an index the listing leaves out. Once the sizes are known, the header of a message
     *  up to WholeFetchLimit comes with the whole message (TOP with as many lines as it has
     *  octets: one round trip as for the header alone, and unlike RETR it marks nothing read on
     *  the server), and ReadMessage then gives it without asking again when it holds as many
     *  octets as listed (else it asks with RETR). */
    virtual int ReadMessageSizes(QList<qint64> &sizes);
    static constexpr qint64 WholeFetchLimit = 64 * 1024;

    /** Prepares the message that the next SubmitMessage sends; a failure drops any earlier one. */
    virtual int ComposeMessage(const QString &from, const QString &to, const QString &cc,
                               const QString &bcc, const QString &subject, const QString &body);
    /** Sends the message of the last successful ComposeMessage, once. A cancel does not cut it
     *  short: the waits before the message's end are bounded by Timeout, the answer to its end
     *  is awaited up to DataEndAnswerSec, since a message whose end the server got may be
     *  delivered already and must not be sent again. AnswerLost when the whole message went out
     *  and the connection broke or the wait ran out before an answer: it may have arrived. */
    virtual int SubmitMessage();

    /** The sender address of a reply for an account's USERNAME and HOST. */
    static QString SenderAddress(const QString &userName, const QString &host);

protected:
    int fail(int code, const QString &text);
    int succeed();

private:
    int perform(bool firstOfSession);
    int performCommand(const QByteArray &command, bool noBody, const QByteArray &path = QByteArray());
    int runTransfer();
    bool stopRequested();
    void pumpEvents();
    bool sessionAlive() const;
    void giveUpConnection();
    void endSession();
    int failFromCurl(int code);
    bool headerOf(int index, QByteArray &header, int &result);
    int readListing(const QByteArray &command, QList<QByteArray> &values);
    void captureTls();
    void resetSession();

    static size_t onWrite(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *data, size_t size, size_t count, void *self);
    friend struct CurlHooks; // the callbacks whose signatures need libcurl's types

    CURL *m_curl = nullptr;
    CURLM *m_multi = nullptr;
    QByteArray m_baseUrl;
    bool m_broken = false;
    QList<int> m_sockets;      ///< open sockets of the session's handle
    int m_sessionSocket = -1;  ///< the POP3 session's connection, once it is logged in
    bool m_waiting = false;
    bool m_cancelledBefore = false;
    bool m_stopped = false;
    QElapsedTimer m_waitClock;
    QElapsedTimer m_lastPump;
    char m_curlError[256] = {};
    QByteArray m_body;
    bool m_bodyTooLarge = false;
    QByteArray m_lastLine;

    int m_count = 0;
    QSet<int> m_removed;
    int m_headerIndex = -1;
    QByteArray m_header;
    bool m_headerIsWhole = false; ///< m_header holds the whole message
    QList<qint64> m_sizes;        ///< from the session's LIST, by index

    bool m_composed = false;
    QByteArray m_message;
    QString m_from;
    QStringList m_recipients;
    qsizetype m_uploaded = 0;
    qint64 m_wireSize = 0;          ///< the message's bytes on the wire, dots doubled
    bool m_submitting = false;
    bool m_awaitingDataEnd = false; ///< the whole message is out; its answer may take long
    bool m_answerAfterData = false; ///< a reply line came after the whole message went out
    long m_timeout = 5;

    int m_lastError = 0;
    QString m_errorText;
    int m_cipher = 0, m_hash = 0, m_keyExchange = 0, m_protocol = 0;
};
