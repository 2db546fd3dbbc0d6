/*
 * Copies UUIDs and byte buffers between our types and Qt's, with UUIDs passing through their
 * 16-byte RFC 4122 form so the byte order is the same both ways.
 */
#pragma once
// Conversions between our UUIDs and the toolkit's.

#include "platform/ble/Uuid.h"

#include <QBluetoothUuid>
#include <QByteArray>
#include <QUuid>

#include <cstring>
#include <vector>

namespace klt::ble::qt {

inline Uuid fromQt(const QBluetoothUuid& uuid) {
  const QByteArray raw = uuid.toRfc4122();
  std::array<std::uint8_t, 16> bytes{};
  // Any other length leaves the UUID all zero.
  if (raw.size() == 16) std::memcpy(bytes.data(), raw.constData(), 16);
  return Uuid(bytes);
}

inline QBluetoothUuid toQt(const Uuid& uuid) {
  const auto& b = uuid.bytes();
  return QBluetoothUuid(QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(b.data()), 16)));
}

inline std::vector<std::uint8_t> toBytes(const QByteArray& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.constData()),
          reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size()};
}

// The constructor copies, so the result does not depend on the vector afterwards.
inline QByteArray toQByteArray(const std::vector<std::uint8_t>& data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

} // namespace klt::ble::qt
