// The process entry: the host's command line and system in, the exit status out.
#include "driver/run.hpp"
#include "platform/host_system.hpp"

int main(int argc, char** argv) {
  figconv::HostSystem system;
  return figconv::runConversion(system, figconv::hostCommandLine(argc, argv));
}
