/*
 * Wraps a QSettings INI file behind string keys, converting between std::string and QString at the
 * border. Every setter and removal syncs at once, so a change goes to the file before the call
 * returns.
 */
#include "app/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace klt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

UserDefaults::UserDefaults(std::optional<std::string> path)
    : settings_(std::make_unique<QSettings>(qs(path ? *path : defaultPath()), QSettings::IniFormat)) {}

// Defined here and not in the header, where QSettings is only declared: unique_ptr needs the
// complete type to delete it.
UserDefaults::~UserDefaults() { settings_->sync(); }

std::string UserDefaults::defaultPath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (config + "/KLTandem/KLTandem.conf").toStdString();
}

std::string UserDefaults::path() const { return settings_->fileName().toStdString(); }

bool UserDefaults::hasValueForKey(const std::string& key) const { return settings_->contains(qs(key)); }

bool UserDefaults::boolForKey(const std::string& key) const {
  return settings_->value(qs(key), false).toBool();
}

void UserDefaults::setBool(bool value, const std::string& key) {
  settings_->setValue(qs(key), value);
  settings_->sync();
}

// A missing key gives an empty string, just as a stored empty one does; hasValueForKey tells them
// apart.
std::string UserDefaults::stringForKey(const std::string& key) const {
  return settings_->value(qs(key)).toString().toStdString();
}

void UserDefaults::setString(const std::string& value, const std::string& key) {
  settings_->setValue(qs(key), qs(value));
  settings_->sync();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  settings_->remove(qs(key));
  settings_->sync();
}

void UserDefaults::synchronize() { settings_->sync(); }

} // namespace klt
