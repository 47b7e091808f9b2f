/*
 * Hands back the arguments as the system gives them, skipping the program's own name.
 */
#include <string>
#include <vector>

#include "platform/arguments.h"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace platform
