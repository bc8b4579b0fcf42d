/*
 * Builds the plain JSON maps that backends answer with: status, print result and an installed
 * printer's device entry. It also writes time-stamped diagnostic lines and the test page text.
 * Small helpers turn string lists into JSON arrays, optional text into a string or null, and
 * numbers into zero-padded two-digit text.
 */
#include "printing/printer_backend_base.h"

#include "platform/clock.h"

namespace tarvo {

namespace {

Json textList(const QStringList& lines) {
    Json list = Json::array();
    for (const QString& line : lines) list.push_back(toStd(line));
    return list;
}

// The field width is a minimum: 8 gives "08", 12 stays "12" and 123 keeps three digits.
QString two(int number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

Json nullableText(const std::optional<QString>& text) {
    // An empty optional becomes JSON null rather than an empty string, so callers can tell "no
    // device" from a blank one.
    return text ? Json(toStd(*text)) : Json(nullptr);
}

}  // namespace

Json status(const QString& message, bool ready, const std::optional<QString>& devicePath,
            const QStringList& logs) {
    Json map = Json::object();
    map["ready"] = ready;
    map["backend"] = "windows";
    map["message"] = toStd(message);
    map["devicePath"] = nullableText(devicePath);
    map["logs"] = textList(logs);
    return map;
}

Json printResult(bool success, const QString& message, const QString& backend,
                 const QStringList& logs, const std::optional<QString>& devicePath) {
    Json map = Json::object();
    map["success"] = success;
    map["message"] = toStd(message);
    map["backend"] = toStd(backend);
    map["devicePath"] = nullableText(devicePath);
    map["logs"] = textList(logs);
    return map;
}

Json installedPrinterDevice(const QString& backend, const QString& name, QStringList detailParts,
                            bool ready, bool selected) {
    // Empty parts, such as a printer with no port or driver name, are dropped so the join leaves
    // no doubled separators.
    detailParts.removeAll(QString());
    Json device = Json::object();
    device["id"] = toStd(backend + QLatin1Char(':') + name);
    device["backend"] = toStd(backend);
    device["label"] = toStd(name);
    device["devicePath"] = toStd(name);
    device["detail"] = toStd(detailParts.join(QStringLiteral(" \u00b7 ")));
    device["available"] = true;
    device["ready"] = ready;
    device["selected"] = selected;
    device["requiresPermission"] = false;
    return device;
}

void appendLogLine(QStringList& logs, const Clock& clock, const QString& line, int maxLines) {
    const QTime time = clock.nowLocal().time();
    logs.append(QStringLiteral("[%1:%2:%3] %4")
                    .arg(two(time.hour()), two(time.minute()), two(time.second()), line));
    while (logs.size() > maxLines) logs.removeFirst();
}

QString testPageText(const QString& title, const QString& transport, const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    // The year goes through its own arg without padding, while day and month are padded: day 5,
    // month 3 give "05/03/" followed by the full year.
    const QStringList lines{
        title,
        QStringLiteral("Prueba directa de impresora"),
        QStringLiteral("Fecha: %1/%2/%3").arg(two(date.day()), two(date.month())).arg(date.year()),
        QStringLiteral("Hora: %1:%2:%3")
            .arg(two(time.hour()), two(time.minute()), two(time.second())),
        QStringLiteral("Backend: ") + transport,
        QString(),
        QStringLiteral("Si esta pagina sale impresa, deja esta impresora seleccionada."),
    };
    // The empty entry becomes a blank line between the backend line and the closing instruction.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tarvo
