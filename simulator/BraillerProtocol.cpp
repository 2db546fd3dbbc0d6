/*
 * Plays the brailler's end of the link. receive feeds the parser, which calls back onText for
 * loose bytes and onFrame for framed commands; onFrame checks the framing, logs the frame and
 * passes it to execute, which changes state and answers through the output callback. The flags
 * storing_ and flash_ decide whether loose bytes are file content, sound data or printed text.
 * Switches live in two places, the state record and switches_, and switches() joins them.
 */
#include "simulator/BraillerProtocol.h"

#include "platform/log/Log.h"
#include "simulator/BraillerCharset.h"

#include <algorithm>
#include <charconv>

namespace klt::simulator {
namespace {

// Cuts or pads with spaces to exactly n bytes, so the fields of the version answers keep fixed
// positions whatever the length of the settings.
std::string fit(const std::string& s, std::size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

char modelDigit(char letter) {
  switch (letter) {
  case 'W': return '0';
  case 'P': return '1';
  case 'F': return '2';
  case 'L': return '3';
  default: return '9';
  }
}

// Writes the decimal digits as braille characters after a number sign. The digit is the index into
// the string: 120 gives "#ABJ", or ",*<#" for language 4.
std::string brailleNumber(std::size_t value, int language) {
  static constexpr char kFrench[] = "#*<%?:$]\\[";
  static constexpr char kOther[] = "JABCDEFGHI";
  std::string out(1, language == 4 ? ',' : '#');
  for (char d : std::to_string(value))
    out += (language == 4 ? kFrench : kOther)[d - '0'];
  return out;
}

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The whole string has to be a number: "2x", an empty string and a value too big for int all give
// nothing.
std::optional<int> parseInt(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Commands that flip one switch of the state record.
struct Toggle {
  std::string_view command;
  int field;
};
constexpr Toggle kToggles[] = {{"ADV", field::kAdvancedMode},
                               {"FE", field::kEmbosserForwardTranslation},
                               {"BS2", field::kS2BackwardTranslation},
                               {"BUSB", field::kUsbBackwardTranslation}};

// Channels switched by "<port> ON" / "<port> OFF".
struct Port {
  std::string_view port;
  int field;
};
constexpr Port kPorts[] = {
    {"EM", field::kEmbosserOn}, {"S1", field::kS1On}, {"S2", field::kS2On}, {"USB", field::kUsbOn}};

} // namespace

BraillerProtocol::BraillerProtocol(BraillerSettings settings) : settings_(std::move(settings)) {
  // The language is derived from the dip switch and set letter, and the record only holds a copy.
  // stateRecordAnswer derives it again, because settings() lets a caller change either after
  // construction.
  settings_.state[field::kKeyboardLanguage] = settings_.keyboardLanguage();
}

void BraillerProtocol::receive(std::span<const std::uint8_t> bytes) {
  bytesReceived_ += bytes.size();
  parser_.feed(bytes, *this);
}

// A half-received file is dropped without touching a stored one of the same name. The state
// record, the log, the printed and sound bytes and the last DFLN argument survive, and double
// framing is expected again for the next handshake.
void BraillerProtocol::connectionEnded() {
  translation_.endEmboss(settings_, switches_.dfln);
  parser_.reset();
  storing_ = false;
  storeBytes_.clear();
  flash_ = false;
  switches_.pcConnected = false;
  switches_.nwOn = false;
  switches_.mode = BraillerMode::Normal;
  expected_ = Framing::Double;
}

std::vector<std::string> BraillerProtocol::commands() const {
  std::vector<std::string> out;
  for (const auto& e : log_)
    if (e.kind == WireEntry::Kind::Command && e.accepted) out.push_back(e.command);
  return out;
}

BraillerSwitches BraillerProtocol::switches() const {
  // The copy's own values for the fields below are never updated by commands, so each is
  // overwritten from the record. Read the switches through this method, not from switches_.
  BraillerSwitches s = switches_;
  const auto& st = settings_.state;
  s.s1On = st[field::kS1On] != 0;
  s.s2On = st[field::kS2On] != 0;
  s.s2BackwardTranslation = st[field::kS2BackwardTranslation] != 0;
  s.embosserOn = st[field::kEmbosserOn] != 0;
  s.embosserForwardTranslation = st[field::kEmbosserForwardTranslation] != 0;
  s.advancedMode = st[field::kAdvancedMode] != 0;
  s.forwardGrade = st[field::kForwardGrade];
  s.backwardGrade = st[field::kBackwardGrade];
  return s;
}

bool BraillerProtocol::type(std::string_view utf8) {
  return typeBytes(BraillerCharset::encode(utf8, language()));
}

bool BraillerProtocol::typeBytes(const Bytes& bytes) {
  if (switches_.mode == BraillerMode::Normal) return false;
  answer("TYPE", bytes);
  return true;
}

// The pointer goes into settings_.files, so it holds only until a file is added or deleted.
const BraillerFile* BraillerProtocol::file(std::string_view name) const {
  for (const auto& f : settings_.files)
    if (f.name == name) return &f;
  return nullptr;
}

std::optional<std::string> BraillerProtocol::fileText(std::string_view name) const {
  const BraillerFile* f = file(name);
  if (!f) return std::nullopt;
  return BraillerCharset::decode(f->bytes, language());
}

void BraillerProtocol::putFile(std::string_view name, Bytes bytes) {
  // A known name is replaced in place and keeps its position in the listing; a new one goes to the
  // end.
  for (auto& f : settings_.files) {
    if (f.name == name) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  settings_.files.push_back({std::string(name), std::move(bytes)});
}

std::string BraillerProtocol::printedText() const { return BraillerCharset::decode(printed_, language()); }

Bytes BraillerProtocol::handshakeAnswer() const {
  Bytes out{'{', 'P', 'C', settings_.handshakeTypeByte, '}'};
  return out;
}

Bytes BraillerProtocol::stateRecordAnswer() const {
  StateRecord st = settings_.state;
  st[field::kKeyboardLanguage] = settings_.keyboardLanguage();
  std::string text;
  for (std::size_t i = 0; i < st.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(st[i]);
  }
  return Bytes(text.begin(), text.end());
}

Bytes BraillerProtocol::ver1Answer() const {
  // Serial starts at index 7, the model letter is at 15 and the dip switch at 16, as one digit:
  // position 3 is sent as '3'.
  std::string text = fit(settings_.firmware, 7) + fit(settings_.serial, 8) + settings_.modelLetter +
                     static_cast<char>('0' + settings_.dipSwitch);
  return Bytes(text.begin(), text.end());
}

Bytes BraillerProtocol::verAnswer() const {
  // Connection type 1 reads the model as a digit at index 7; the others read serial and model letter.
  std::string text = fit(settings_.firmware, 7);
  if (handshake::connectionType(settings_.handshakeTypeByte) == 1)
    text += modelDigit(settings_.modelLetter);
  else
    text += fit(settings_.serial, 8) + settings_.modelLetter;
  return Bytes(text.begin(), text.end());
}

Bytes BraillerProtocol::listingAnswer() const {
  Bytes out;
  auto page = BraillerCharset::listingCodePage(language());
  for (const auto& f : settings_.files) {
    // Names are encoded with the listing page alone and skip the brailler's rearranged tables.
    // With braille numbers, a 36-byte LETTER is listed as "LETTER #CF" in English.
    text::encodeLossyAppend(f.name, page, out);
    out.push_back(' ');
    if (settings_.listingSizes == ListingSizes::BrailleNumbers)
      append(out, brailleNumber(f.bytes.size(), language()));
    else
      append(out, std::to_string(f.bytes.size()));
    append(out, "\r\n");
  }
  return out;
}

Bytes BraillerProtocol::fileAnswer(std::string_view name) const {
  Bytes out;
  if (const BraillerFile* f = file(name))
    out = BraillerTranslation::fileToRead(settings_, switches_.dfln, f->bytes);
  // Added whether or not the file exists, so the device can tell that the answer has ended.
  out.insert(out.end(), kFileTerminator.begin(), kFileTerminator.end());
  return out;
}

void BraillerProtocol::answer(const std::string& command, Bytes bytes) {
  // Empty answers are not sent: DIR with no files is accepted but stays silent.
  if (output_ && !bytes.empty()) output_(command, std::move(bytes));
}

void BraillerProtocol::logText(std::span<const std::uint8_t> bytes) {
  if (log_.empty() || log_.back().kind != WireEntry::Kind::Text) {
    WireEntry e;
    e.kind = WireEntry::Kind::Text;
    e.time = now();
    log_.push_back(std::move(e));
  }
  auto& b = log_.back().bytes;
  b.insert(b.end(), bytes.begin(), bytes.end());
}

void BraillerProtocol::onText(std::span<const std::uint8_t> bytes) {
  logText(bytes);
  // storing_ and flash_ are never both set: BEGIN and FM clear flash_, and a FLASH frame inside a
  // file is content.
  if (storing_) {
    storeBytes_.insert(storeBytes_.end(), bytes.begin(), bytes.end());
  } else if (flash_) {
    sound_.insert(sound_.end(), bytes.begin(), bytes.end());
    // The sound header is 14 bytes; then the brailler asks for the data with a byte of value 2.
    if (!soundRequested_ && sound_.size() >= 14) {
      // Limits the request to one per FLASH, as every later piece passes the size test too. The
      // header may arrive in pieces: 10 bytes ask for nothing, 4 more reach 14 and send the
      // request.
      soundRequested_ = true;
      answer("FLASH", Bytes{2});
    }
  } else {
    printed_.insert(printed_.end(), bytes.begin(), bytes.end());
    translation_.printed(settings_, bytes);
  }
}

void BraillerProtocol::onFrame(std::string_view body, Framing framing, std::string_view raw) {
  // Bytes from 80 up are in the keyboard language's character set; decoding them lets file names
  // in commands be compared with the stored names.
  std::string command =
      isAscii(body) ? std::string(body)
                    : BraillerCharset::decode(
                          {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, language());
  // The closing command depends on the opening one: in a file begun with FM, an "END" frame is
  // content and "FM END" closes it. The raw frame is kept, braces included.
  if (storing_ && command != storeClosing_) {
    // Inside a file only its closing command counts; anything else is content.
    onText({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
    return;
  }
  WireEntry e;
  e.kind = WireEntry::Kind::Command;
  e.command = command;
  e.raw = std::string(raw);
  e.framing = framing;
  e.time = now();
  // A handshake in double framing is let through even while single framing is expected, so the
  // device can connect again without having sent "PC ... OFF".
  bool handshake = command.starts_with("PC ") && command.ends_with(" ON") && framing == Framing::Double;
  if (settings_.strictFraming && framing != expected_ && !handshake) {
    e.accepted = false;
    log::debug(log::format("virtual brailler: ignored %s (framing)", e.raw.c_str()));
    log_.push_back(std::move(e));
    return;
  }
  log_.push_back(std::move(e));
  // The entry is logged before it runs and found again by index. execute may call the output
  // callback, and if that leads back into receive, log_ can grow and move its entries, which would
  // break a reference.
  std::size_t index = log_.size() - 1;
  if (!execute(command)) {
    log_[index].accepted = false;
    log::debug(log::format("virtual brailler: unknown command %s", command.c_str()));
  }
}

void BraillerProtocol::toggle(int index) { settings_.state[index] = settings_.state[index] ? 0 : 1; }

bool BraillerProtocol::execute(const std::string& command) {
  std::string_view c = command;
  // "PC S2 ON" splits into "PC" and "S2 ON"; without a space the whole command is the word and arg
  // is empty.
  std::string_view word = c.substr(0, c.find(' '));
  std::string_view arg = word.size() < c.size() ? c.substr(word.size() + 1) : std::string_view{};

  auto reply = [this](const char* answered, Bytes bytes) {
    answer(answered, std::move(bytes));
    return true;
  };

  if (c != "FLASH") flash_ = false; // the sound data ends with the next command
  // Has to come before the command takes effect, so the embossed text is finished with the
  // settings it was received under.
  translation_.endEmboss(settings_, switches_.dfln);
  if (storing_) {                   // the closing command
    // No comparison is needed here, because while storing onFrame lets only the closing command
    // through.
    putFile(storeName_, BraillerTranslation::fileToStore(settings_, switches_.dfln, storeClosing_,
                                                         std::move(storeBytes_)));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    storeBytes_.clear();
    storing_ = false;
    return true;
  }
  if (c == "PCR") return reply("PCR", stateRecordAnswer());
  if (c == "VER1") return reply("VER1", ver1Answer());
  if (c == "VER") return reply("VER", verAnswer());
  if (c == "DIR") return reply("DIR", listingAnswer());
  if (c == "FREE") {
    std::string t = std::to_string(settings_.freeBytes);
    return reply("FREE", Bytes(t.begin(), t.end()));
  }
  if (c == "NW") {
    switches_.nwOn = true;
    return true;
  }
  if (c == "NW OFF") {
    switches_.nwOn = false;
    return true;
  }
  for (const auto& t : kToggles) {
    if (c == t.command) {
      toggle(t.field);
      return true;
    }
  }
  if (c == "BOARD" || c == "CHAT") {
    BraillerMode m = c == "BOARD" ? BraillerMode::Board : BraillerMode::Chat;
    // The other mode's command switches straight over: BOARD, CHAT, CHAT goes to Board, Chat and
    // then Normal.
    switches_.mode = switches_.mode == m ? BraillerMode::Normal : m; // sent on entering and on leaving
    return true;
  }
  if (c == "FLASH") {
    flash_ = true;
    soundRequested_ = false;
    sound_.clear();
    return true;
  }
  if (c == "END" || c == "FM END") return true; // no file open
  // Accepted without any effect, so the log doesn't mark them as unknown.
  if (c == "USB HS S" || c == "USB HS H") return true;
  if (word == "PC") {
    if (arg.ends_with(" ON")) {
      switches_.pcConnected = true;
      // Set before answering, because the output callback may bring the device's next command at
      // once, already in the new framing.
      expected_ =
          handshake::keepsDoubleFraming(settings_.handshakeTypeByte) ? Framing::Double : Framing::Single;
      answer("PC", handshakeAnswer());
      return true;
    }
    if (arg.ends_with(" OFF")) {
      switches_.pcConnected = false;
      switches_.nwOn = false;
      switches_.mode = BraillerMode::Normal;
      expected_ = Framing::Double;
      return true;
    }
    return false;
  }
  if (word == "PR" && !arg.empty()) return reply("PR", fileAnswer(arg));
  if (word == "DEL" && !arg.empty()) {
    auto& files = settings_.files;
    auto it = std::find_if(files.begin(), files.end(), [&](const BraillerFile& f) { return f.name == arg; });
    if (it != files.end()) files.erase(it);
    // Deleting a missing file still counts as an accepted command.
    return true;
  }
  // Only the name and closing command are noted; an existing file keeps its content until the
  // closing command arrives.
  if ((word == "BEGIN" || word == "FM") && !arg.empty()) {
    storing_ = true;
    storeName_ = std::string(arg);
    storeClosing_ = word == "FM" ? "FM END" : "END";
    storeBytes_.clear();
    return true;
  }
  if (word == "FGR" || word == "BGR") {
    auto grade = parseInt(arg);
    if (!grade) return false;
    settings_.state[word == "FGR" ? field::kForwardGrade : field::kBackwardGrade] = *grade;
    return true;
  }
  if (word == "DFLN" && !arg.empty()) {
    switches_.dfln = std::string(arg);
    return true;
  }
  // Unlike the toggles, these set a value, so repeating one changes nothing. A port that isn't in
  // the table falls through and is refused.
  if (arg == "ON" || arg == "OFF") {
    for (const auto& p : kPorts) {
      if (word == p.port) {
        setField(p.field, arg == "ON");
        return true;
      }
    }
  }
  return false;
}

} // namespace klt::simulator
