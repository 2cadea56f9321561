// The local stand-in server: see localformserver.h.
#include "localformserver.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

namespace pairsift::test {

// Gives the tests a throwaway TLS certificate and a scripted HTTP server on the loopback address.
// A certificate must be made before it is handed to the server's constructor, and listen() must
// succeed before port() or serverAddress() mean anything. From then on signals do the work: each
// accepted socket gathers bytes until one whole request is in, which is recorded in requests and
// then answered from the public fields. Those fields are read when the answer is built, so a test
// sets them before the client posts. The server needs the event loop of its thread to run.
bool TestCertificate::make(QString *error)
{
    if (!m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString certPath = m_folder.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = m_folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Also false when openssl could not be started at all, so a machine without the command ends
    // here after at most 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") +
                 QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read what openssl wrote");
        return false;
    }
    m_certificate = QSslCertificate(&certFile, QSsl::Pem);
    // The algorithm has to match the "ec" key asked for above. No passphrase is given because
    // -nodes leaves the key file unencrypted.
    m_key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        *error = QStringLiteral("cannot load the certificate or key");
        return false;
    }
    return true;
}

QSslConfiguration TestCertificate::trustingOnlyThis() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the list of authorities instead of adding to it, which is what shuts out the
    // system's roots. make() must have succeeded first.
    configuration.setCaCertificates({m_certificate});
    return configuration;
}

QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    // With a repeated header the first one received wins.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QStringList ReceivedRequest::fields() const
{
    // The plus signs must become spaces before the percent codes are decoded; the other way round
    // an encoded plus would be lost. "a%2Bb+c" gives "a+b c".
    auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    QStringList result;
    // Splitting an empty body would still yield one empty piece and so a bogus "=" field.
    if (body.isEmpty())
        return result;
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray &pair : pairs) {
        // Only the first '=' separates name and value, and it is found before decoding: "x=%3Dy"
        // comes back as "x==y".
        const qsizetype equals = pair.indexOf('=');
        result.append(decode(pair.left(equals)) + u'=' + decode(pair.mid(equals + 1)));
    }
    return result;
}

LocalFormServer::LocalFormServer(const TestCertificate *certificate)
{
    if (certificate) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate->certificate());
        configuration.setPrivateKey(certificate->key());
        // The server asks no certificate of its clients.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // A TLS connection counts from its first handshake message, so one
        // the client gives up on is counted too.
        connect(server.get(), &QSslServer::startedEncryptionHandshake, this,
                [this] { ++connections; });
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // For a TLS server this signal comes once the handshake is done, so acceptConnections() meets
    // only sockets that are ready for HTTP.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &LocalFormServer::acceptConnections);
}

LocalFormServer::~LocalFormServer() = default;

bool LocalFormServer::listen()
{
    // Port 0 lets the system choose a free port, so several servers can run side by side.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LocalFormServer::port() const
{
    return m_server->serverPort();
}

QString LocalFormServer::serverAddress() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port());
}

void LocalFormServer::acceptConnections()
{
    // TLS connections were already counted when their handshake began; counting them here again
    // would double them.
    const bool counted = qobject_cast<QSslServer *>(m_server.get()) != nullptr;
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!counted)
            ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++endedConnections; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no signal would repeat for
        // them.
        readFrom(socket);
    }
}

void LocalFormServer::readFrom(QTcpSocket *socket)
{
    // The unfinished request is kept on the socket itself, so connections open at the same time do
    // not mix their bytes.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    // A TLS handshake sent to the plain server: hang up, as a web server
    // without TLS on that port would (a silent server keeps quiet instead).
    if (answers && buffer.startsWith('\x16')) {
        socket->abort();
        return;
    }
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> headLines = buffer.left(headEnd).split('\n');
    ReceivedRequest request;
    // value() yields an empty array for a missing part, so a broken request line leaves method or
    // path empty instead of failing.
    const QList<QByteArray> requestLine = headLines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < headLines.size(); ++i) {
        const QByteArray line = headLines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Without the header this is 0, and the request counts as complete once its head is in.
    length = request.header("Content-Length").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With headEnd 100 and a length of 9, the request is
    // whole at 113 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    // Emptied so that later bytes on this connection do not record the same request again.
    socket->setProperty("buffer", QByteArray());
    requests.append(request);
    if (!answers)
        return;

    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    answer += "Content-Type: " + contentType + "\r\n";
    if (sendsLength)
        answer += "Content-Length: " + QByteArray::number(replyBody.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += replyBody;
    if (trickleMs > 0) {
        trickle(socket, answer);
        return;
    }
    bytesWritten += socket->write(answer);
    // Closing waits until the written bytes have gone out, so the answer is not cut short.
    socket->disconnectFromHost();
}

void LocalFormServer::trickle(QTcpSocket *socket, const QByteArray &answer)
{
    auto *timer = new QTimer(socket);
    // The timer's function runs once per byte and cannot change its own captured copies, so the
    // position lives in a shared counter.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, answer, sent] {
        // The tick after the last byte closes the connection; a client that left earlier stops the
        // timer in the same way.
        if (*sent == answer.size() || socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        bytesWritten += socket->write(answer.constData() + *sent, 1);
        ++*sent;
    });
    timer->start(trickleMs);
}

} // namespace pairsift::test
