/*
 * Builds the settings file's path, makes its folder and gives the caller sole ownership of the
 * opened QSettings.
 */
#include "Settings.h"

#include <QDir>
#include <QStandardPaths>

std::unique_ptr<QSettings> OpenAppSettings() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/org.velmora.Velmora";
    QDir().mkpath(folder);
    return std::make_unique<QSettings>(folder + "/velmora.conf", QSettings::IniFormat);
}
