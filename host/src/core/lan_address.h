#pragma once
#include <string>

namespace plumo {

// The dotted-decimal IPv4 address of the interface holding the outgoing route,
// or "127.0.0.1" when there is none. Sends nothing.
std::string lan_address();

}  // namespace plumo
