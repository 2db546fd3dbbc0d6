#pragma once
// What the application shares with its screens, made once in app/ at start-up and handed down
// through the constructors of what needs it, so each piece says what it depends on.

#include <memory>

namespace klt {

class KLClassroom;
class RunLoop;
class TChatHistories;

struct TAppContext {
  // The loop the device objects' timers and the screens' delayed work run on.
  std::shared_ptr<RunLoop> loop;
  // The braillers connected at once; its current one is sharedDevice.
  std::shared_ptr<KLClassroom> classroom;
  // Every brailler's chat conversation.
  std::shared_ptr<TChatHistories> chats;
};

} // namespace klt
