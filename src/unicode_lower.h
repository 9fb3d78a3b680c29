// Full Unicode lower-casing, the same on every platform and independent of the
// C locale: the simple mappings of UnicodeData.txt, the unconditional
// multi-code-point mappings of SpecialCasing.txt (U+0130 becomes "i" followed
// by U+0307) and the Final_Sigma rule. Language-specific rules (Turkish,
// Lithuanian) are not applied.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Lower-cases UTF-8 text; invalid sequences become U+FFFD first.
std::string lower_full(std::string_view text);

// Appends the lower-cased text to out (same rules as lower_full).
void append_lower_full(std::string& out, std::string_view text);

}  // namespace tw
