// Serves one generated file over the LAN share until stdin closes; prints the
// share address first. Driven by share.bench.sh.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/share_server.h"

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  plumo::SharedFile file{"bench.bin", std::vector<std::uint8_t>(megabytes << 20)};
  for (std::size_t i = 0; i < file.data.size(); ++i)
    file.data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  auto address = plumo::share_start({std::move(file)});
  if (!address) {
    std::cerr << address.error() << "\n";
    return 1;
  }
  std::cout << address.value() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  plumo::share_stop();
  return 0;
}
