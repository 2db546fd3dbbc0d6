#pragma once
// Short status texts for screen readers ("Connected", "Transfer finished"): said once, without
// moving the keyboard focus.

#include <string>
#include <vector>

namespace klt::ui {

void announce(const std::string& text);

// The texts announced so far in this process, oldest first (tests read them).
const std::vector<std::string>& announcementsForTesting();
void clearAnnouncementsForTesting();

} // namespace klt::ui
