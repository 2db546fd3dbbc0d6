// Feeds both pinyin conversions random code points and capacities, and checks that nothing is written
// past the capacity: the unit steps write into buffers exactly the capacity long, so AddressSanitizer
// reports any unit past it; the public functions, which may take 16-unit blocks, write into buffers
// with guard units after the capacity, and must give exactly what the unit steps give.
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinConversionPaths.h"
#include "pinyin/PinyinReadingTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Units that steer the conversions into their branches; other inputs are taken as raw code points.
constexpr char32_t kAlphabet[] = {
    U'a',      U'e',      U'i',      U'o',      U'u',      U'v',      U'n',      U'g',
    U'h',      U'm',      U'z',      U':',      U'$',      U'%',      U'^',      U'&',
    U' ',      U'\n',     U'\r',     U'"',      U',',      U'.',      U'!',      U'*',
    0,         U'\u00FC', U'\u01D8', U'\u01DC', U'\u0101', U'\u00E1', U'\u01CE', U'\u00E0',
    U'\u0113', U'\u00E9', U'\u011B', U'\u00E8', U'\u012B', U'\u00ED', U'\u01D0', U'\u00EC',
    U'\u014D', U'\u00F3', U'\u01D2', U'\u00F2', U'\u016B', U'\u00FA', U'\u01D4', U'\u00F9',
};

constexpr std::size_t kGuard = 48;
constexpr char32_t kSentinel = 0xDEAD;

void check(bool ok) {
  if (!ok) std::abort();
}

bool isToneVowel(char32_t c) {
  for (const auto& row : klt::pinyinToneVowels)
    for (const char32_t v : row)
      if (v == c) return true;
  return false;
}

std::int32_t capacityFrom(const std::uint8_t* data) {
  // Mostly small capacities, where the cuts happen; now and then zero or negative.
  return static_cast<std::int32_t>(static_cast<std::int8_t>(data[0])) * 3 + data[1] % 3 - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::int32_t outCapacity = capacityFrom(data);
  const std::int32_t inCapacity = capacityFrom(data + 2);
  data += 4;
  size -= 4;

  std::vector<char32_t> units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t kind = data[i], value = data[i + 1];
    if (kind < 224) {
      units.push_back(kAlphabet[value % std::size(kAlphabet)]);
    } else {
      units.push_back(static_cast<char32_t>(kind - 224) << 16 | static_cast<char32_t>(value) << 8 | kind);
    }
  }
  const auto inputLength = static_cast<std::int32_t>(units.size());

  for (const char32_t c : units) {
    const char32_t* entry = klt::pinyinForCharacter(static_cast<std::int32_t>(c));
    check((entry != nullptr) == (c >= 0x4E00 && c <= 0x9FA5));
    (void)klt::foldChinesePunctuation(c);
  }

  // Outgoing: the result counts the zero and stays within the capacity; no tone vowel survives.
  {
    const std::size_t room = outCapacity > 0 ? static_cast<std::size_t>(outCapacity) : 0;
    std::unique_ptr<char32_t[]> out(new char32_t[room]);
    const std::int32_t n = klt::pinyin_detail::marksToToneMarkersScalar(units.data(), inputLength, out.get(),
                                                                        outCapacity, klt::pinyinToneMarkers);
    if (outCapacity < 1) {
      check(n == 0);
    } else {
      check(n >= 1 && n <= outCapacity);
      check(out[static_cast<std::size_t>(n - 1)] == 0);
      for (std::int32_t i = 0; i + 1 < n; ++i)
        check(!isToneVowel(out[static_cast<std::size_t>(i)]));
    }
    std::vector<char32_t> guarded(room + kGuard, kSentinel);
    check(klt::pinyinMarksToToneMarkers(units.data(), inputLength, guarded.data(), outCapacity,
                                        klt::pinyinToneMarkers) == n);
    for (std::size_t i = room; i < guarded.size(); ++i)
      check(guarded[i] == kSentinel);
    for (std::int32_t i = 0; i < n; ++i)
      check(guarded[static_cast<std::size_t>(i)] == out[static_cast<std::size_t>(i)]);
  }

  // Incoming: the input ends at its first zero; markers never reach the output.
  {
    std::vector<char32_t> input = units;
    input.push_back(0);
    std::size_t inputUnits = 0;
    while (input[inputUnits] != 0)
      ++inputUnits;
    const std::size_t room = inCapacity > 0 ? static_cast<std::size_t>(inCapacity) : 0;
    std::unique_ptr<char32_t[]> out(new char32_t[room]);
    const std::int32_t n = klt::pinyin_detail::toneMarkersToMarksScalar(input.data(), out.get(), inCapacity,
                                                                        klt::pinyinToneMarkers);
    if (inCapacity < 1) {
      check(n == 0);
    } else {
      check(n >= 0 && n < inCapacity && static_cast<std::size_t>(n) <= inputUnits);
      check(out[static_cast<std::size_t>(n)] == 0);
      for (std::int32_t i = 0; i < n; ++i)
        for (const char32_t m : klt::pinyinToneMarkers)
          check(out[static_cast<std::size_t>(i)] != m);
    }
    std::vector<char32_t> guarded(room + kGuard, kSentinel);
    check(klt::pinyinToneMarkersToMarks(input.data(), guarded.data(), inCapacity, klt::pinyinToneMarkers) ==
          n);
    for (std::size_t i = room; i < guarded.size(); ++i)
      check(guarded[i] == kSentinel);
    for (std::int32_t i = 0; i <= n && inCapacity > 0; ++i)
      check(guarded[static_cast<std::size_t>(i)] == out[static_cast<std::size_t>(i)]);
  }
  return 0;
}
