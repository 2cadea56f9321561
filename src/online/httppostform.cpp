// Form posts: see httppostform.h.
#include "online/httppostform.h"

#include "core/error.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace pairsift {

namespace {

// How often a waiting post looks whether its thread was asked to stop.
constexpr int InterruptionPollMs = 50;

QByteArray encodeFormPart(const QString &text)
{
    // Unreserved characters and "*" stay, space becomes "+", the rest (tilde
    // included, as browsers do) is percent-encoded from UTF-8.
    QByteArray encoded =
        text.toUtf8().toPercentEncoding(QByteArrayLiteral(" *"), QByteArrayLiteral("~"));
    encoded.replace(' ', '+');
    return encoded;
}

// The charset parameter of a Content-Type value, without quotes; empty when
// there is none.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

} // namespace

QString CheckAddress(const QString &serverAddress)
{
    return QStringLiteral("https://") + serverAddress + QStringLiteral("/php/check2.php");
}

QString FeedbackAddress(const QString &serverAddress)
{
    return QStringLiteral("https://") + serverAddress + QStringLiteral("/php/feedback.php");
}

QByteArray EncodeFormBody(const QStringList &fields)
{
    QByteArray body;
    for (const QString &field : fields) {
        const qsizetype equals = field.indexOf(u'=');
        const QString name = equals < 0 ? field : field.left(equals);
        const QString value = equals < 0 ? QString() : field.mid(equals + 1);
        if (!body.isEmpty())
            body += '&';
        body += encodeFormPart(name) + '=' + encodeFormPart(value);
    }
    return body;
}

HttpPostForm::HttpPostForm(int timeoutMs, const QSslConfiguration &tls, int deadlineMs)
    : m_timeoutMs(timeoutMs)
    , m_deadlineMs(deadlineMs < 0 ? 2 * timeoutMs : deadlineMs)
    , m_tls(tls)
{
}

HttpPostForm HttpPostForm::checkPoster(const QSslConfiguration &tls)
{
    return HttpPostForm(CheckPosterTimeout, tls);
}

HttpPostForm HttpPostForm::feedbackPoster(const QSslConfiguration &tls)
{
    return HttpPostForm(FeedbackPosterTimeout, tls);
}

QString HttpPostForm::post(const QString &address, const QStringList &fields) const
{
    FormPost request(*this, address, fields, nullptr);
    if (!request.isFinished()) {
        QEventLoop loop;
        QObject::connect(&request, &FormPost::finished, &loop, &QEventLoop::quit);
        QTimer interruption;
        interruption.setInterval(InterruptionPollMs);
        QObject::connect(&interruption, &QTimer::timeout, &request, [&request] {
            if (QThread::currentThread()->isInterruptionRequested())
                request.abort();
        });
        interruption.start();
        loop.exec();
    }
    if (!request.succeeded())
        throw Error(request.errorText());
    return request.replyText();
}

FormPost *HttpPostForm::start(const QString &address, const QStringList &fields,
                              QObject *parent) const
{
    return new FormPost(*this, address, fields, parent);
}

FormPost::FormPost(const HttpPostForm &poster, const QString &address, const QStringList &fields,
                   QObject *parent)
    : QObject(parent)
{
    const QUrl url(address);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        m_error = QStringLiteral("Not a web address: ") + address;
        // Report the end the way a network failure would: after the caller has
        // had a chance to connect to finished().
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_finished = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
        return;
    }

    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(poster.timeout());
    request.setSslConfiguration(poster.tlsConfiguration());
    // The secure branch asks for the connection to be closed after the answer.
    // HTTP/2 has no such header, so that branch speaks HTTP/1.1.
    if (address.startsWith(QLatin1String("https://"))) {
        request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    m_reply = m_manager->post(request, EncodeFormBody(fields));
    // The body is taken as it comes, so no more than the limit is ever held.
    m_reply->setReadBufferSize(MaxReplyBytes + 1);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxReplyBytes)
            refuse(QStringLiteral("The server's answer is too long."));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &FormPost::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &FormPost::onReplyFinished);

    // The silence time-out restarts with every byte; a server that trickles
    // its answer meets this one.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            [this] { refuse(QStringLiteral("The server took too long to answer.")); });
    deadline->start(poster.deadline());
}

FormPost::~FormPost()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

void FormPost::abort()
{
    if (m_reply)
        m_reply->abort();
}

void FormPost::readBody()
{
    // A reply given up (refused, timed out or aborted) is closed: there is
    // nothing left to read.
    if (!m_reply || !m_error.isEmpty() || !m_reply->isReadable())
        return;
    m_body += m_reply->read(MaxReplyBytes + 1 - m_body.size());
    if (m_body.size() > MaxReplyBytes)
        refuse(QStringLiteral("The server's answer is too long."));
}

void FormPost::refuse(const QString &reason)
{
    if (!m_reply || !m_error.isEmpty())
        return;
    m_error = reason;
    m_reply->abort();
}

void FormPost::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    readBody();
    m_reply = nullptr;
    if (!m_error.isEmpty()) {
        // Refused here: the reason given then stands.
    } else if (reply->error() != QNetworkReply::NoError) {
        m_error = reply->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("The request failed.");
    } else {
        m_replyText = decodeBody(m_body, reply->rawHeader(QByteArrayLiteral("Content-Type")));
    }
    m_body.clear();
    reply->deleteLater();
    m_manager->deleteLater();
    m_manager = nullptr;
    m_finished = true;
    Q_EMIT finished();
}

} // namespace pairsift
