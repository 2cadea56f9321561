// Form posts to the maker's server: an HTML form body sent with POST, the
// answer's body returned as text.
//
// Every post builds its own network manager and releases it when the post is
// over, so no connection (and no TLS session made under other settings) is
// ever reused between two requests.
#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

namespace pairsift {

// Time-outs of the two posters, in milliseconds. Each bounds the connection
// (TLS handshake included) and every wait for more of the answer.
inline constexpr int CheckPosterTimeout = 10000;
inline constexpr int FeedbackPosterTimeout = 3000;

// The most of an answer's body a post reads (64 KiB): the server's replies are
// a few short lines. A longer body is refused unread and the post fails, so a
// broken or hostile server can neither fill the memory nor the settings file.
inline constexpr qint64 MaxReplyBytes = 64 * 1024;

// The two endpoints on the maker's server. The server address is host[:port]
// without scheme or trailing slash; both endpoints are reached over HTTPS only.
[[nodiscard]] QString CheckAddress(const QString &serverAddress);
[[nodiscard]] QString FeedbackAddress(const QString &serverAddress);

// The application/x-www-form-urlencoded body of form fields. Each field is a
// line "name=value": the name ends at the first "=", the value may hold any
// character, line breaks included. Names and values are percent-encoded from
// their UTF-8 bytes (space as "+"), the pairs joined by "&" in list order.
[[nodiscard]] QByteArray EncodeFormBody(const QStringList &fields);

class FormPost;

// One poster: its time-outs and the TLS settings its posts trust.
class HttpPostForm
{
public:
    // `timeoutMs` bounds every silence; `deadlineMs` the whole post, however
    // the server spreads its answer (by default the connection's time-out and
    // the answer's one after another: twice `timeoutMs`).
    explicit HttpPostForm(int timeoutMs,
                          const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration(),
                          int deadlineMs = -1);

    // The update check's poster (10000 ms) and the feedback window's (3000 ms).
    [[nodiscard]] static HttpPostForm
    checkPoster(const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration());
    [[nodiscard]] static HttpPostForm
    feedbackPoster(const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration());

    [[nodiscard]] int timeout() const { return m_timeoutMs; }
    [[nodiscard]] int deadline() const { return m_deadlineMs; }
    [[nodiscard]] const QSslConfiguration &tlsConfiguration() const { return m_tls; }

    // Posts and waits for the answer on the calling thread's own event loop;
    // meant for worker threads. Returns the answer's body as text; a failed
    // post (no connection, TLS failure, time-out, an error status) throws
    // pairsift::Error with the reason. An answer past the deadline or longer
    // than MaxReplyBytes fails too. A post on a thread whose interruption is
    // requested is abandoned and fails.
    [[nodiscard]] QString post(const QString &address, const QStringList &fields) const;

    // Starts the same post without waiting; the caller owns the result (parent)
    // and hears of the end through FormPost::finished.
    [[nodiscard]] FormPost *start(const QString &address, const QStringList &fields,
                                  QObject *parent = nullptr) const;

private:
    int m_timeoutMs;
    int m_deadlineMs;
    QSslConfiguration m_tls;
};

// One post under way or over. Deleting it abandons the post.
class FormPost final : public QObject
{
    Q_OBJECT
public:
    ~FormPost() override;
    Q_DISABLE_COPY_MOVE(FormPost)

    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] bool succeeded() const { return m_finished && m_error.isEmpty(); }
    // The answer's body, decoded by the charset its content type names (UTF-8
    // when it names none or one that is unknown).
    [[nodiscard]] const QString &replyText() const { return m_replyText; }
    // Why the post failed; empty while running and after a success.
    [[nodiscard]] const QString &errorText() const { return m_error; }

    // Gives up on the post; finished() follows with an error.
    void abort();

Q_SIGNALS:
    void finished();

private:
    friend class HttpPostForm;
    FormPost(const HttpPostForm &poster, const QString &address, const QStringList &fields,
             QObject *parent);
    void onReplyFinished();
    void readBody();
    // Ends the post as failed, with this reason.
    void refuse(const QString &reason);

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    bool m_finished = false;
    QByteArray m_body;
    QString m_replyText;
    QString m_error;
};

} // namespace pairsift
