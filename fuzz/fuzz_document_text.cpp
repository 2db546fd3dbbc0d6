// The converters' output turned into a document's text: any bytes as a JSON document tree and as a
// PDF's text layer, with a small limit so the cut is reached too. Checks what must always hold: the
// pieces handed out make the text, the text keeps to the limit, and no control character but line
// end, tab and the page break's form feed gets through.
#include "convert/BrailleDocument.h"
#include "convert/DocumentText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
void check(const klt::convert::DocumentText& text, const std::string& pieces, std::size_t limit) {
  if (pieces != text.text || text.text.size() > limit) std::abort();
  for (char c : text.text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t' && c != '\f') || u == 0x7f) std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t limit = 64 + size % 4096;
  std::string pieces;
  auto sink = [&pieces](std::string_view piece) { pieces += piece; };
  if (auto tree = klt::convert::textFromDocumentTree(input, limit, sink)) check(*tree, pieces, limit);
  pieces.clear();
  check(klt::convert::textFromPdfText(input, limit, sink), pieces, limit);
  const std::string plain = klt::convert::withoutHeadingMarkers(input);
  if (plain.size() > input.size()) std::abort();
  return 0;
}
