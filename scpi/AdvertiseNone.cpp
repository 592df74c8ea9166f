// A build without Avahi's client library: nothing is announced.
#include "Advertise.h"

#include <stdexcept>

namespace dacbench::scpi {

struct Advertisement::State {};

Advertisement::Advertisement(const std::string &, std::uint16_t)
{
    throw std::runtime_error("this build has no Avahi client library (libavahi-client-dev)");
}

Advertisement::~Advertisement() = default;

} // namespace dacbench::scpi
