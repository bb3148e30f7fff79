// Where the programs find their own files. An installed program sits in <prefix>/bin (or, when
// nobody starts it by hand, in <prefix>/libexec/kzc) and keeps
// its data in <prefix>/share/kzc and its private libraries in <prefix>/lib/kzc; it knows it is
// installed because <prefix>/share/kzc exists beside its folder. A program run from the build tree
// has no such folder and uses the source and build folders it was compiled with instead.
#pragma once

#include <string>

namespace kzc::install {

// The folder of the running executable (/proc/self/exe), or "" when it cannot be read.
std::string executableFolder();

// <prefix> when the running executable belongs to an installation, else "". Looked up once.
const std::string& installedPrefix();

// The folders of an installation: scene data and operator scripts, generated pictures and
// sounds, the native signal libraries. Each is "" when the program is not installed.
std::string installedAssetsFolder();
std::string installedResourcesFolder();
std::string installedLibraryFolder();
// The programs `kzc` starts itself (the windowed program).
std::string installedProgramFolder();

// `installed` unless it is "", then `buildTree`.
inline std::string orBuildTree(std::string installed, std::string buildTree) {
    return installed.empty() ? std::move(buildTree) : std::move(installed);
}

}  // namespace kzc::install
