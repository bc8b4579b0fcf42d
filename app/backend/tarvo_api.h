#pragma once

// TarvoApi: the one client of the account server. Every request goes through the four request
// functions (35-second limit), then decode and ensureSuccess, so an operation either returns its
// result or raises ApiException with a Spanish message (JsonShapeError where a reply has the wrong
// shape).
//
// A TarvoApi is a cheap, immutable handle: copies share one QNetworkAccessManager, created with the
// first instance and released with the last copy. Every request coroutine holds its own copy of the
// handle, so a screen may drop its TarvoApi while a request or the stamp wait is still running: the
// request finishes on its own and nothing dangles. One manager per TarvoApi (rather than a global
// one) keeps sessions apart: a logout drops the manager with its pooled connections.

#include "backend/api_exception.h"
#include "backend/stored_session.h"
#include "shell/json_value.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace tarvo {

// What a request function returns: any reply that arrived, whatever its status.
struct ApiReply {
    int statusCode = 0;
    QByteArray body;
};

struct TarvoApiOptions {
    // Longest wait for a complete reply; past it the request counts as a connection failure.
    std::chrono::milliseconds requestTimeout{35000};
    // The stamp wait sleeps attempt x this step between its fetches.
    std::chrono::milliseconds stampWaitStep{250};
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

namespace detail {
struct ApiCore;
}

class TarvoApi {
public:
    // Raises FormatError when the URL cannot be used (see normalizeAccountUri).
    explicit TarvoApi(const QString& accountUrl, std::optional<QString> token = std::nullopt,
                      TarvoApiOptions options = {});

    // The account URL as typed: trimmed, "https://" added when no scheme is given, a trailing
    // "api/v1" dropped, the path ending in "/".
    static QUrl normalizeAccountUri(const QString& text);
    // The text form of normalizeAccountUri, as the session stores it.
    static QString normalizeAccountUrl(const QString& text);

    const QUrl& accountUri() const;
    const QUrl& baseUri() const;
    const std::optional<QString>& token() const;
    const TarvoApiOptions& options() const;

    // The address of an operation path ("products"), with the query entries (a JSON object, in
    // its order) form-encoded; entries whose value is null or has an empty text form are skipped.
    QUrl endpoint(const QString& path, const Json& query = Json()) const;

    // Accept and Content-Type always; the bearer token only for authenticated requests.
    HeaderList headers(bool authenticated) const;

    // The request functions. Any failure of the transport (refused, DNS, TLS, the time limit, an
    // address that cannot be built) raises the connection failure; any reply is returned as is.
    QCoro::Task<ApiReply> get(QString path, bool authenticated = false, Json query = Json()) const;
    // Without a body, "{}" is sent.
    QCoro::Task<ApiReply> post(QString path, bool authenticated = false,
                               std::optional<Json> body = std::nullopt) const;
    QCoro::Task<ApiReply> patch(QString path, Json body) const;
    // HTTP DELETE ("delete" itself is a keyword).
    QCoro::Task<ApiReply> deleteRequest(QString path) const;

    // The reply body as a JSON object, or ApiException with the reply's status.
    static Json decode(const ApiReply& reply);
    // Returns for a 2xx reply whose "success" is not the boolean false; raises otherwise.
    static void ensureSuccess(const ApiReply& reply, const Json& decoded);
    // The Spanish message of a failed reply, or none.
    static std::optional<QString> messageFrom(const Json& decoded);
    // A Spanish message for a known validation text, or none. An empty label means none.
    static std::optional<QString> friendlyValidationMessage(const QString& label,
                                                            const QString& serverText);

    QCoro::Task<StoredSession> login(QString email, QString password) const;
    // Succeeds when the address answers as an account server.
    QCoro::Task<> ping() const;

private:
    QCoro::Task<ApiReply> send(QByteArray method, QString path, bool authenticated, Json query,
                               std::optional<Json> body) const;
    // get/post/... then decode and ensureSuccess.
    QCoro::Task<Json> getJson(QString path, Json query = Json()) const;
    QCoro::Task<Json> postJson(QString path, Json body) const;

    std::shared_ptr<const detail::ApiCore> _core;
};

}  // namespace tarvo
