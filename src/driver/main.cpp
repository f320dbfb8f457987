// The process entry: the host's command line and system in, the exit status out.
#include "driver/explain.hpp"
#include "platform/host_system.hpp"

int main(int argc, char** argv) {
  figconv::HostSystem system;
  return figconv::runProgram(system, figconv::hostCommandLine(argc, argv));
}
