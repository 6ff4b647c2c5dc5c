#include "base/clock.h"

#include <ctime>

namespace jet {

double currentDate()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The local wall-clock time read as if it were UTC gives its seconds since 1970-01-01 locally.
    const std::time_t asUtc = timegm(&local);
    return double(asUtc) / 86400.0 + 25569.0;
}

} // namespace jet
