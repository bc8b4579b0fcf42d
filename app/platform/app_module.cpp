/*
 * Finds a module by IID among the static plugins linked into the program, or else loads it as a
 * library from data/ beside the application, and keeps that first outcome under one mutex. load()
 * picks the source: a non-negative _staticIndex means the static plugin, otherwise the loader.
 * rootObject() then builds the root object from that source.
 */
#include "platform/app_module.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStaticPlugin>

namespace tarvo {

AppModule::AppModule(QString iid, QString fileName)
    : _iid(std::move(iid)), _fileName(std::move(fileName)) {}

AppModule::~AppModule() = default;

QString AppModule::filePath() const {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("data/") + _fileName);
}

bool AppModule::load() {
    const std::lock_guard lock(_mutex);
    // A failed load is never retried; every later call returns the same false.
    if (_tried) return _loaded;
    _tried = true;
    const QList<QStaticPlugin> builtIn = QPluginLoader::staticPlugins();
    for (qsizetype i = 0; i < builtIn.size(); ++i) {
        // Static plugins are checked first, so a linked-in copy wins and no file is opened.
        if (builtIn[i].metaData().value(QStringLiteral("IID")).toString() == _iid) {
            _staticIndex = int(i);
            _loaded = true;
            return true;
        }
    }
    QElapsedTimer clock;
    clock.start();
    _loader = std::make_unique<QPluginLoader>(filePath());
    _loaded = _loader->load();
    if (_loaded) {
        qCInfo(platformLog).noquote()
            << "modules: loaded" << _fileName << "in" << clock.elapsed() << "ms";
    } else {
        _error = _loader->errorString();
        qCWarning(platformLog).noquote() << "modules: could not load" << _fileName << ":" << _error;
    }
    return _loaded;
}

QObject* AppModule::rootObject() {
    // load() takes the mutex itself and std::mutex is not recursive, so it must run before this
    // lock.
    if (!load()) return nullptr;
    QObject* root = nullptr;
    {
        const std::lock_guard lock(_mutex);
        root = _staticIndex >= 0 ? QPluginLoader::staticPlugins().at(_staticIndex).instance()
                                 : _loader->instance();
        if (root == nullptr && _error.isEmpty()) _error = _loader->errorString();
    }
    return root;
}

void AppModule::noteMissingInterface() {
    const std::lock_guard lock(_mutex);
    // This replaces any earlier message, because a root object exists and only its interface is
    // wrong.
    _error = QStringLiteral("%1 does not implement %2").arg(_fileName, _iid);
}

QString AppModule::errorString() const {
    const std::lock_guard lock(_mutex);
    return _error;
}

}  // namespace tarvo
