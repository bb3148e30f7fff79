// `kzc` without a window: every run is headless.
#include <string>
#include <vector>

#include "headless/headless_main.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kzc::headless::runHeadless(args);
}
