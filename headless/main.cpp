// `kzc` without a window: every run is headless.
#include <string>
#include <vector>

#include "headless/headless_main.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--has-window") return 1;  // this build has none
    return kzc::headless::runHeadless(args);
}
