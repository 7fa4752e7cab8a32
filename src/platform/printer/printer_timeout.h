#pragma once

#include <chrono>

namespace labelwright {

// How long a printer may keep a print command waiting with no progress before the command
// fails as timed out: a byte a busy device will not take, a print server that does not
// answer or cannot be reached again, a job held up by a problem its printer reports.
inline constexpr std::chrono::milliseconds kPrinterTimeout{10'000};

}  // namespace labelwright
