#pragma once

// A part of the app built as a module of its own, in the data folder beside the app library,
// and loaded the first time it is needed: the libraries that only this part uses (the camera's
// multimedia stack, the desktop's keychain over D-Bus) then stay out of the process until then,
// and the first screen appears without waiting for them.
//
// A module is a Qt plugin whose root object implements one interface, named by its IID. A
// program that links a module's code in (the tests do) imports it as a static plugin
// (Q_IMPORT_PLUGIN); it is then found without any file.
//
//     static AppModule camera(kCameraIid, QStringLiteral("tarvo_camera.so"));
//     if (auto* factory = camera.instance<CameraFactory>()) ... else camera.errorString() ...

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QPluginLoader;

namespace tarvo {

class AppModule {
public:
    // iid: the interface the module's root object implements; fileName: the module's file in
    // the data folder.
    AppModule(QString iid, QString fileName);
    ~AppModule();
    AppModule(const AppModule&) = delete;
    AppModule& operator=(const AppModule&) = delete;

    // <folder of the program>/data/<fileName>.
    QString filePath() const;

    // Loads the module's library and the libraries it needs, once; later calls give the first
    // outcome at once. Blocking while the dynamic linker reads them: may run on a worker thread.
    // The module is never unloaded.
    bool load();

    // The module's root object as the interface, loading the module first if need be; created
    // on the first call, in the calling thread (the UI thread). Null when the module cannot be
    // loaded or does not implement the interface; errorString() then says why.
    template <typename Interface>
    Interface* instance() {
        QObject* root = rootObject();
        auto* implementation = qobject_cast<Interface*>(root);
        if (root != nullptr && implementation == nullptr) noteMissingInterface();
        return implementation;
    }

    // Why the module could not be loaded; empty while nothing failed.
    QString errorString() const;

private:
    QObject* rootObject();
    void noteMissingInterface();

    const QString _iid;
    const QString _fileName;
    mutable std::mutex _mutex;
    bool _tried = false;
    bool _loaded = false;
    int _staticIndex = -1;  // the static plugin that stands in for the file
    std::unique_ptr<QPluginLoader> _loader;
    QString _error;
};

}  // namespace tarvo
