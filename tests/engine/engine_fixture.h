// A virtual-clock engine on a fresh data folder, for engine and controller tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/engine.h"

namespace kzc::testing {

// Builds the folder name from the tag, the process id and the low 24 bits of the tag's address. A
// repeated name is possible, so whatever is there gets wiped first: keep the returned path instead
// of calling again for it.
inline std::string freshFolder(const std::string& tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kzc-" + tag + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(&tag) & 0xffffff));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The default seed is fixed, so tests start from the same seed.
inline std::unique_ptr<engine::Engine> makeEngine(const std::string& dataFolder, std::uint64_t seed = 1) {
    engine::EngineOptions o;
    o.dataFolder = dataFolder;
    o.randomSeed = seed;
    return std::make_unique<engine::Engine>(std::move(o));
}

}  // namespace kzc::testing
