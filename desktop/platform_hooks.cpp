/*
 * Fills in the engine's hooks for opening an address and copying text, then keeps its reachability
 * value in step with Qt's network information. The two hooks are set first, so they are in place
 * even when Qt has no network backend and the function returns early. Reachability is written at
 * installation and again on each change signal.
 */
#include "desktop/platform_hooks.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QUrl>

namespace kzc::desktop {

namespace {

engine::NetworkReachability reachabilityOf(const QNetworkInformation& info,
                                           engine::NetworkReachability current) {
    switch (info.reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return engine::NetworkReachability::NotReachable;
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return info.transportMedium() == QNetworkInformation::TransportMedium::Cellular
                       ? engine::NetworkReachability::ReachableViaCarrierDataNetwork
                       : engine::NetworkReachability::ReachableViaLocalAreaNetwork;
        case QNetworkInformation::Reachability::Unknown:
            break;
    }
    return current;  // no opinion: keep what the engine believes
}

}  // namespace

void installPlatformHooks(engine::Engine& engine) {
    engine.application().openUrlHook = [](const std::string& url) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    engine.application().copyTextHook = [](const std::string& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        clipboard->setText(QString::fromStdString(text));
        return true;
    };
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    auto apply = [info] {
        // The connection belongs to Qt's object, not to the engine, so a signal may come when no
        // engine exists. The engine is looked up at each call for that reason.
        if (!engine::Engine::exists()) return;
        auto& app = engine::Engine::current().application();
        app.internetReachability = reachabilityOf(*info, app.internetReachability);
    };
    // The signal tells of changes alone, so the state at the start is read here.
    apply();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, apply);
}

}  // namespace kzc::desktop
