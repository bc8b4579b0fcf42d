#include "printing/printer_backend_base.h"

namespace tarvo {

namespace {

Json textList(const QStringList& lines) {
    Json list = Json::array();
    for (const QString& line : lines) list.push_back(toStd(line));
    return list;
}

Json nullableText(const std::optional<QString>& text) {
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

}  // namespace tarvo
