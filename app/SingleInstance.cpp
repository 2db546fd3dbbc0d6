/*
 * Passes file paths from one process to another over a local socket named after the user. A
 * starting process calls handOff first and listens only when that fails. One connection carries
 * one message, and its closing marks the end, so no length is sent.
 */
#include "app/SingleInstance.h"

#include "platform/log/Log.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <unistd.h>

namespace klt {

std::string SingleInstance::defaultServerName() {
  const char* user = std::getenv("USER");
  return "kltandem-" + (user && *user ? std::string(user) : std::to_string(::getuid()));
}

std::string SingleInstance::encode(const std::vector<std::string>& paths) {
  std::string message;
  for (const auto& p : paths) {
    message += p;
    message += '\0';
  }
  return message;
}

// Only text closed by a NUL counts: "a", NUL, "b", NUL gives a and b, while a piece cut off at the
// end is dropped. Empty pieces are skipped.
std::vector<std::string> SingleInstance::decode(const std::string& message) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\0') continue;
    if (i > start) paths.emplace_back(message, start, i - start);
    start = i + 1;
  }
  return paths;
}

// The timeout applies to each wait separately, so the whole call can take longer than timeoutMs.
bool SingleInstance::handOff(const std::string& name, const std::vector<std::string>& paths, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(name));
  if (!socket.waitForConnected(timeoutMs)) return false;
  const std::string message = encode(paths);
  socket.write(message.data(), static_cast<qint64>(message.size()));
  // The wait also returns false when nothing is left to write, so only bytes still pending mean
  // failure.
  if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0) return false;
  socket.disconnectFromServer();
  // Waiting for the close lets the data leave before the socket is destroyed.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::listen(Handler handler) {
  handler_ = std::move(handler);
  server_ = std::make_unique<QLocalServer>();
  // Only this user may hand files over.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // This takes the name even from an instance that is still running, hence the need to try handOff
  // first.
  QLocalServer::removeServer(QString::fromStdString(name_));
  if (!server_->listen(QString::fromStdString(name_))) {
    log::error(log::format("SingleInstance: cannot listen on %s: %s", name_.c_str(),
                           server_->errorString().toStdString().c_str()));
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto buffer = std::make_shared<std::string>();
      // A message may come in several pieces, so they are gathered in a buffer shared by both
      // callbacks.
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
        const QByteArray bytes = socket->readAll();
        buffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
        // Bytes can still be waiting when the other side closes; they belong to the message.
        const QByteArray rest = socket->readAll();
        buffer->append(rest.constData(), static_cast<std::size_t>(rest.size()));
        socket->deleteLater();
        // An empty message gives an empty list and still reaches the handler.
        if (handler_) handler_(decode(*buffer));
      });
    }
  });
  return true;
}

} // namespace klt
