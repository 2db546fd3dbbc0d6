#pragma once
// Where the bytes of the store or emboss under way lie in the stream handed to the link, so that
// it can be stopped between commands: what has gone out stays, a command half written is finished,
// the text is cut, and the commands that put the brailler back in its normal state follow.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace klt {

struct KLTransferPlan {
  enum class Kind { none, store, emboss };
  Kind kind = Kind::none;
  std::string name;        // the file (store)
  std::string closing;     // "END" or "FM END" (store)
  std::uint64_t start = 0; // positions in the bytes handed to the link since the device was made
  std::uint64_t end = 0;
  std::uint64_t openingBegin = 0; // "BEGIN"/"FM" (store)
  std::uint64_t contentBegin = 0;
  std::uint64_t contentEnd = 0;
  std::uint64_t closingEnd = 0; // after the closing command (store)
  std::int64_t advBegin = -1;   // "ADV" sent to enter advanced mode, and where
  std::int64_t feBegin = -1;    // "FE" sent to switch the embosser's translation on, and where
  std::vector<std::pair<std::uint64_t, std::uint64_t>> commands; // every command's bytes

  bool active() const { return kind != Kind::none; }
};

// What stopping a transfer did.
struct KLCancelOutcome {
  enum class What {
    none,        // no transfer was running
    notStarted,  // nothing of it had reached the brailler: nothing stored or embossed
    stopped,     // stopped part way: a stored file's part is deleted, an emboss keeps what it printed
    tooLate,     // it had all gone out already and ends as it would have
    readStopped, // a fetch: its text is dropped when the brailler has finished sending it
  };
  What what = What::none;
  double fractionSent = 0.0; // of the text, when stopped
};

} // namespace klt
