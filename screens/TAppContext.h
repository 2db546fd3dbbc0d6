#pragma once
// What the application shares with its screens, made once in app/ at start-up and handed down
// through the constructors of what needs it, so each piece says what it depends on.

#include <memory>

namespace klt {

class TChatHistories;

struct TAppContext {
  // Every brailler's chat conversation.
  std::shared_ptr<TChatHistories> chats;
};

} // namespace klt
