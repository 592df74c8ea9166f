// The system's text for a status: on this platform, statuses are errno values
// and the C library has their words.
#include "Text.h"

#include <climits>
#include <string.h>

namespace front {

std::string SystemText(std::uint32_t status)
{
    if (status > static_cast<std::uint32_t>(INT_MAX))
        return "Unknown error " + std::to_string(status);
    char buffer[256];
    // GNU strerror_r: returns either buffer or a static string, never fails.
    return strerror_r(static_cast<int>(status), buffer, sizeof buffer);
}

} // namespace front
