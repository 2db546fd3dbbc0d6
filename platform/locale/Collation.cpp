/*
 * Compares UTF-8 texts through two ICU collators built together for one locale: one at the
 * locale's own strength for ordering, and a clone of it at secondary strength for comparisons
 * without case. The comparisons all go through one helper, which falls back to byte order when a
 * collator is missing or ICU reports a failure. The process-wide collator is made on first use and
 * replaced by setCurrent without a lock, so a reference from current() lasts only until the next
 * setCurrent.
 */
#include "platform/locale/Collation.h"

#include "platform/log/Log.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace klt::locale {

struct Collator::Impl {
  std::unique_ptr<icu::Collator> order;
  // The same rules at secondary strength: letter case no longer counts.
  std::unique_ptr<icu::Collator> caseBlind;
};

Collator::Collator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->order.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !impl_->order) {
    log::error(log::format("collation: none for %s (%s)", locale.c_str(), u_errorName(status)));
    // ICU calls do nothing when the status passed in already holds a failure, so it must be
    // cleared before the root order is tried.
    status = U_ZERO_ERROR;
    impl_->order.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (impl_->order) {
    impl_->caseBlind.reset(impl_->order->clone());
    if (impl_->caseBlind) impl_->caseBlind->setStrength(icu::Collator::SECONDARY);
  }
}

Collator::~Collator() = default;

namespace {
int compareWith(const icu::Collator* c, std::string_view a, std::string_view b) {
  // In byte order case counts again: equalIgnoringCase then tells "A" from "a".
  if (!c) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const auto result = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::unique_ptr<Collator>& currentCollator() {
  static std::unique_ptr<Collator> collator;
  return collator;
}
} // namespace

int Collator::compare(std::string_view a, std::string_view b) const {
  return compareWith(impl_->order.get(), a, b);
}

bool Collator::equalIgnoringCase(std::string_view a, std::string_view b) const {
  return compareWith(impl_->caseBlind.get(), a, b) == 0;
}

bool Collator::lessIgnoringCase(std::string_view a, std::string_view b) const {
  return compareIgnoringCase(a, b) < 0;
}

int Collator::compareIgnoringCase(std::string_view a, std::string_view b) const {
  return compareWith(impl_->caseBlind.get(), a, b);
}

const Collator& Collator::current() {
  auto& c = currentCollator();
  if (!c) c = std::make_unique<Collator>("en");
  return *c;
}

void Collator::setCurrent(const std::string& locale) {
  currentCollator() = std::make_unique<Collator>(locale);
}

} // namespace klt::locale
