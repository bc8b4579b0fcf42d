#include "backend/tarvo_api.h"
#include "backend/backend_log.h"

#include <qcoro/qcoronetworkreply.h>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <array>

namespace tarvo {

namespace detail {

struct ApiCore {
    QUrl accountUri;
    QUrl baseUri;
    std::optional<QString> token;
    TarvoApiOptions options;
    // An owner was given with onAuthenticatedReply: once it is gone, the callback is not called.
    bool callbackOwned = false;
    std::shared_ptr<QNetworkAccessManager> network;
};

}  // namespace detail

namespace {

const QString kInvalidUrlMessage = QStringLiteral("La URL del servidor no es valida.");
const QString kPlainHttpMessage = QStringLiteral(
    "La direccion debe usar https: http solo se permite para este equipo "
    "(127.0.0.1 o localhost).");

// Replies are read in pieces of this size at most: Qt's network thread waits for the POS to take
// a piece before it reads on, so an oversized reply is cut off with little of it held.
constexpr qint64 kReadPiece = 256 * 1024;

// No reply of the account server nests deeper than a few levels or holds more values than a
// catalogue page of a thousand products.
constexpr int kMostDepth = 64;
constexpr std::int64_t kMostValues = 250000;

struct NestedTooDeep {};
struct TooManyValues {};

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A reply can be deleted only once the signal that resumed us has returned.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object != nullptr) object->deleteLater();
    }
};

// HTML-form encoding: UTF-8, blank as "+", letters, digits and "-._~" as they are, every other
// byte percent-encoded.
QByteArray formEncode(const QString& text) {
    return QUrl::toPercentEncoding(text, QByteArrayLiteral(" ")).replace(' ', '+');
}

struct FieldLabel {
    const char16_t* field;
    const char16_t* label;
};

// Server field names and the Spanish words used for them in messages.
constexpr std::array<FieldLabel, 22> kFieldLabels{{
    {u"items", u"productos"},
    {u"item_id", u"producto"},
    {u"quantity", u"cantidad"},
    {u"split_amount", u"monto a dividir"},
    {u"payment_method", u"medio de pago"},
    {u"voucher_type", u"tipo de comprobante"},
    {u"amount_paid", u"monto pagado"},
    {u"tip_amount", u"propina"},
    {u"client_uuid", u"identificador de venta"},
    {u"name", u"nombre"},
    {u"custom_name", u"nombre"},
    {u"unit_price", u"precio"},
    {u"price", u"precio"},
    {u"product_id", u"producto"},
    {u"payments", u"pagos"},
    {u"payments_method", u"medio de pago"},
    {u"payments_amount", u"monto de pago"},
    {u"cash_register_id", u"caja"},
    {u"cash_session_id", u"caja"},
    {u"counted_amount", u"total contado"},
    {u"opening_amount", u"monto de apertura"},
    {u"warehouse_id", u"almacen"},
}};

std::optional<QString> labelFor(const QString& normalizedKey) {
    for (const auto& entry : kFieldLabels) {
        if (normalizedKey == QStringView(entry.field)) return QString::fromUtf16(entry.label);
    }
    return std::nullopt;
}

// "payments.0.method" -> "payments_method"; "items.0.quantity" -> "items.quantity".
QString normalizeFieldKey(const QString& key) {
    static const QRegularExpression indexes(QStringLiteral("\\.\\d+"));
    QString normalized = key;
    normalized.remove(indexes);
    normalized.replace(QStringLiteral("payments."), QStringLiteral("payments_"));
    return normalized;
}

// Qt's error texts sometimes quote the whole address; keep only its path.
QString withoutAddress(QString text, const QUrl& url) {
    const QUrl::FormattingOptions forms[] = {QUrl::FullyEncoded, QUrl::PrettyDecoded,
                                             QUrl::FullyDecoded};
    for (const auto form : forms) {
        const QString full = url.toString(form);
        if (!full.isEmpty()) text.replace(full, url.path());
    }
    if (url.hasQuery()) {
        text.replace(url.query(QUrl::FullyEncoded), QStringLiteral("..."));
        text.replace(url.query(QUrl::FullyDecoded), QStringLiteral("..."));
    }
    return text;
}

// QNetworkReply error codes below 200 are failures of the connection itself (network layer and
// proxy); from 200 on they describe an HTTP reply that did arrive.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

TarvoApi::TarvoApi(const QString& accountUrl, std::optional<QString> token,
                   TarvoApiOptions options) {
    auto core = std::make_shared<detail::ApiCore>();
    core->accountUri = normalizeAccountUri(accountUrl);
    core->baseUri = core->accountUri.resolved(QUrl(QStringLiteral("api/v1/")));
    core->token = std::move(token);
    core->options = options;
    core->callbackOwned = !options.onAuthenticatedReplyOwner.isNull();
    core->network =
        std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(), DeleteLater());
    _core = std::move(core);
}

QUrl TarvoApi::normalizeAccountUri(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw FormatError(QStringLiteral("Ingresa la URL del servidor."));
    // Letter case is ignored here: touch keyboards capitalise the first letter, and
    // "Https://tienda.cl" must not become a host named "Https".
    if (!trimmed.startsWith(u"http://", Qt::CaseInsensitive) &&
        !trimmed.startsWith(u"https://", Qt::CaseInsensitive)) {
        trimmed.prepend(QStringLiteral("https://"));
    }
    QUrl uri(trimmed, QUrl::TolerantMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) {
        throw FormatError(kInvalidUrlMessage);
    }
    // Only the sandbox on this machine may be reached without TLS.
    if (uri.scheme() == u"http" && !isLoopbackHost(uri.host()))
        throw FormatError(kPlainHttpMessage);
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.endsWith(u"/api/v1")) path.chop(7);
    if (path.endsWith(u"/api/v1/")) path.chop(8);
    if (!path.endsWith(u'/')) path.append(u'/');
    uri.setPath(path, QUrl::TolerantMode);
    if (!uri.isValid()) throw FormatError(kInvalidUrlMessage);
    return uri;
}

QString TarvoApi::normalizeAccountUrl(const QString& text) {
    return normalizeAccountUri(text).toString(QUrl::FullyEncoded);
}

const QUrl& TarvoApi::accountUri() const {
    return _core->accountUri;
}
const QUrl& TarvoApi::baseUri() const {
    return _core->baseUri;
}
const std::optional<QString>& TarvoApi::token() const {
    return _core->token;
}
const TarvoApiOptions& TarvoApi::options() const {
    return _core->options;
}

QUrl TarvoApi::endpoint(const QString& path, const Json& query) const {
    QUrl url = _core->baseUri.resolved(QUrl(path, QUrl::TolerantMode));
    if (!query.is_object() || query.empty()) return url;
    QByteArray encoded;
    for (const auto& [key, value] : query.items()) {
        if (value.is_null()) continue;
        const QString text = textForm(value);
        if (text.isEmpty()) continue;
        if (!encoded.isEmpty()) encoded.append('&');
        encoded.append(formEncode(fromStd(key)));
        encoded.append('=');
        encoded.append(formEncode(text));
    }
    if (!encoded.isEmpty()) url.setQuery(QString::fromLatin1(encoded), QUrl::TolerantMode);
    return url;
}

HeaderList TarvoApi::headers(bool authenticated) const {
    HeaderList result{
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
    };
    if (authenticated && _core->token.has_value() && !_core->token->isEmpty()) {
        if (isUsableToken(*_core->token)) {
            result.append(
                {QByteArrayLiteral("Authorization"), "Bearer " + _core->token->toLatin1()});
        } else {
            // Sent without it, the request is refused (401) and the session ends: the cashier
            // logs in again instead of a header being built from this text.
            qCWarning(backendLog) << "request sent without the session token: it is not usable "
                                     "as a header value";
        }
    }
    return result;
}

QCoro::Task<ApiReply> TarvoApi::get(QString path, bool authenticated, Json query,
                                    ReplySize size) const {
    return send(QByteArrayLiteral("GET"), std::move(path), authenticated, std::move(query),
                std::nullopt, size);
}

QCoro::Task<ApiReply> TarvoApi::post(QString path, bool authenticated,
                                     std::optional<Json> body) const {
    return send(QByteArrayLiteral("POST"), std::move(path), authenticated, Json(),
                body.has_value() ? std::move(body) : std::optional<Json>(Json::object()),
                ReplySize::ordinary);
}

QCoro::Task<ApiReply> TarvoApi::patch(QString path, Json body) const {
    return send(QByteArrayLiteral("PATCH"), std::move(path), true, Json(), std::move(body),
                ReplySize::ordinary);
}

QCoro::Task<ApiReply> TarvoApi::deleteRequest(QString path) const {
    return send(QByteArrayLiteral("DELETE"), std::move(path), true, Json(), std::nullopt,
                ReplySize::ordinary);
}

QCoro::Task<ApiReply> TarvoApi::send(QByteArray method, QString path, bool authenticated,
                                     Json query, std::optional<Json> body, ReplySize size) const {
    // Our own copy: the caller's TarvoApi may be gone when the reply arrives.
    const TarvoApi self = *this;
    const auto limit = self._core->options.requestTimeout;
    const qint64 mostBytes = size == ReplySize::cataloguePage
                                 ? self._core->options.cataloguePageLimit
                                 : self._core->options.replyLimit;

    // Logged without host, user information or query: a query can hold search texts and an
    // account address can hold a password.
    const auto logFailure = [&method](const QString& loggedPath, const QString& why) {
        qCWarning(backendLog).noquote()
            << "request failed:" << QString::fromLatin1(method) << loggedPath << "-" << why;
    };

    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    QUrl url;
    try {
        url = self.endpoint(path, query);
        if (!url.isValid() || url.host().isEmpty()) {
            logFailure(path, QStringLiteral("unusable address"));
            throw ApiException::connectionFailure();
        }
        QNetworkRequest request(url);
        for (const auto& [name, value] : self.headers(authenticated)) {
            request.setRawHeader(name, value);
        }
        request.setTransferTimeout(static_cast<int>(limit.count()));
        // A redirect is judged like any other reply: following it would carry the bearer token to
        // whatever host it names, and turn a POST into a GET whose reply looks like the result.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkAccessManager& network = *self._core->network;
        if (body.has_value()) {
            const std::string text = body->dump();  // throws on text that is not UTF-8
            reply.reset(
                network.sendCustomRequest(request, method, QByteArray::fromStdString(text)));
        } else if (method == "GET") {
            reply.reset(network.get(request));
        } else {
            reply.reset(network.sendCustomRequest(request, method));
        }
    } catch (const ApiException&) {
        throw;
    } catch (const std::exception& error) {
        logFailure(path, QString::fromUtf8(error.what()));
        throw ApiException::connectionFailure();
    } catch (...) {
        logFailure(path, QStringLiteral("request could not be built"));
        throw ApiException::connectionFailure();
    }

    // The transfer timeout only measures silence; this one bounds the whole exchange. The timer is
    // a child of the reply so it lives exactly as long as the reply does.
    auto* deadline = new QTimer(reply.get());
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline->start(limit);

    // The body is taken piece by piece as it arrives and the reply is aborted as soon as it is
    // (or says it will be) longer than its limit: nothing past the limit is ever held.
    struct Intake {
        QByteArray body;
        bool tooLarge = false;
    };
    const auto intake = std::make_shared<Intake>();
    QNetworkReply* const raw = reply.get();
    raw->setReadBufferSize(std::min(kReadPiece, mostBytes + 1));
    const auto refuse = [raw, intake] {
        intake->tooLarge = true;
        intake->body = QByteArray();
        // Not from inside the reply's own signal: Qt goes on with its bookkeeping after the
        // signal returns. Until the abort runs nothing more is read, and with the read buffer
        // full Qt stops taking data from the server.
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto take = [raw, intake, mostBytes, refuse] {
        if (intake->tooLarge) return;
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > mostBytes) return refuse();
        while (raw->bytesAvailable() > 0) {
            if (intake->body.size() + raw->bytesAvailable() > mostBytes) return refuse();
            intake->body.append(raw->read(raw->bytesAvailable()));
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, take);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);

    co_await reply.get();
    deadline->stop();
    take();  // whatever arrived with the end of the reply
    QObject::disconnect(raw, nullptr, raw, nullptr);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (intake->tooLarge) {
        qCWarning(backendLog).noquote()
            << "request failed:" << QString::fromLatin1(method) << url.path()
            << "- reply longer than" << mostBytes << "bytes; cut off";
        throw ApiException::replyTooLarge(status.isValid() ? status.toInt() : 0);
    }
    if (isTransportFailure(reply->error()) || !status.isValid()) {
        // Only the two time limits cancel a request, and Qt then says just "Operation canceled".
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError;
        logFailure(url.path(), timedOut ? QStringLiteral("no complete reply within %1 ms")
                                              .arg(static_cast<qint64>(limit.count()))
                                        : withoutAddress(reply->errorString(), url));
        // A failed TLS handshake says why (http at an https address, an untrusted certificate).
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            throw ApiException::tlsFailure(reply->errorString());
        throw ApiException::connectionFailure();
    }
    ApiReply result(status.toInt(), std::move(intake->body));
    const TarvoApiOptions& options = self._core->options;
    if (authenticated && options.onAuthenticatedReply) {
        result.onSuccess = [callback = options.onAuthenticatedReply,
                            owner = options.onAuthenticatedReplyOwner,
                            owned = self._core->callbackOwned] {
            if (owned && owner.isNull()) return;
            callback();
        };
    }
    co_return result;
}

Json TarvoApi::decode(const ApiReply& reply) {
    Json value;
    std::int64_t values = 0;
    const auto bounded = [&values](int depth, Json::parse_event_t event, Json&) {
        if (depth > kMostDepth) throw NestedTooDeep{};
        if (event == Json::parse_event_t::value || event == Json::parse_event_t::object_start ||
            event == Json::parse_event_t::array_start) {
            if (++values > kMostValues) throw TooManyValues{};
        }
        return true;
    };
    try {
        value = Json::parse(reply.body.constBegin(), reply.body.constEnd(), bounded);
    } catch (const Json::exception&) {
        throw ApiException(QStringLiteral("El servidor no respondio con JSON valido."),
                           reply.statusCode);
    } catch (const TooManyValues&) {
        throw ApiException::replyTooLarge(reply.statusCode);
    } catch (const NestedTooDeep&) {
        throw ApiException(QStringLiteral("Respuesta inesperada del servidor."), reply.statusCode);
    }
    if (!value.is_object()) {
        throw ApiException(QStringLiteral("Respuesta inesperada del servidor."), reply.statusCode);
    }
    return value;
}

void TarvoApi::ensureSuccess(const ApiReply& reply, const Json& decoded) {
    const Json* success = member(decoded, "success");
    const bool refused = success != nullptr && success->is_boolean() && !success->get<bool>();
    if (reply.statusCode >= 200 && reply.statusCode <= 299 && !refused) {
        if (reply.onSuccess) reply.onSuccess();
        return;
    }
    throw ApiException(
        messageFrom(decoded).value_or(QStringLiteral("No se pudo completar la solicitud.")),
        reply.statusCode);
}

std::optional<QString> TarvoApi::messageFrom(const Json& decoded) {
    const Json* message = member(decoded, "message");
    const Json* errors = member(decoded, "errors");
    if (errors != nullptr && errors->is_object()) {
        for (const auto& [rawKey, value] : errors->items()) {
            const QString key = fromStd(rawKey);
            QString label =
                labelFor(normalizeFieldKey(key)).value_or(QString(key).replace(u'_', u' '));
            QString text;
            if (value.is_array() && !value.empty()) {
                text = textForm(value.front());
            } else if (value.is_string()) {
                text = textForm(value);
            }
            if (auto friendly = friendlyValidationMessage(label, text)) return friendly;
        }
    }
    if (message == nullptr || !message->is_string()) return std::nullopt;
    const QString text = textForm(*message);
    if (text.trimmed().isEmpty()) return std::nullopt;
    if (auto friendly = friendlyValidationMessage(QString(), text)) return friendly;
    return text;
}

std::optional<QString> TarvoApi::friendlyValidationMessage(const QString& label,
                                                           const QString& serverText) {
    const QString text = serverText.trimmed().toLower();
    if (text.isEmpty()) return std::nullopt;
    const auto says = [&](const char16_t* phrase) { return text.contains(QStringView(phrase)); };
    const auto field = [&](const char* rest) {
        return QStringLiteral("El campo ") +
               (label.isEmpty() ? QStringLiteral("requerido") : label) + QString::fromUtf8(rest);
    };
    if (says(u"required")) return field(" es obligatorio.");
    if (says(u"must be at least")) return field(" no cumple el minimo requerido.");
    if (says(u"must not be greater")) return field(" supera el maximo permitido.");
    if (says(u"must be a number") || says(u"must be numeric")) return field(" debe ser numerico.");
    if (says(u"selected") && says(u"invalid")) return field(" no es valido.");
    return std::nullopt;
}

QCoro::Task<Json> TarvoApi::checked(QCoro::Task<ApiReply> request) {
    const ApiReply reply = co_await std::move(request);
    Json decoded = decode(reply);
    ensureSuccess(reply, decoded);
    co_return decoded;
}

QCoro::Task<StoredSession> TarvoApi::login(QString email, QString password) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    body["email"] = toStd(email);
    body["password"] = toStd(password);
    body["device_name"] = "TarvoPOS Zevuruzezuv Android";
    auto request = self.post(QStringLiteral("auth/login"), false, std::move(body));
    const ApiReply reply = co_await std::move(request);
    const Json decoded = decode(reply);
    ensureSuccess(reply, decoded);

    const Json& data = objectAt(decoded, "data");
    const Json& user = objectAt(data, "user");
    StoredSession session;
    session.accountUrl = self.accountUri().toString(QUrl::FullyEncoded);
    session.token = textOr(data, "token", QString());
    if (!session.token.isEmpty() && !isUsableToken(session.token)) {
        // Never stored and never sent: as a header it could carry lines of its own.
        qCWarning(backendLog)
            << "login refused: the server's token is not usable as a header value";
        throw ApiException(QStringLiteral("El servidor entrego una sesion no valida: el token "
                                          "tiene espacios o caracteres no permitidos."),
                           reply.statusCode);
    }
    session.userName = textOr(user, "name", QStringLiteral("TarvoPOS Zevuruzezuv"));
    session.userEmail = textOr(user, "email", email);
    co_return session;
}

QCoro::Task<> TarvoApi::ping() const {
    const TarvoApi self = *this;
    co_await checked(self.get(QStringLiteral("ping")));
}

}  // namespace tarvo
