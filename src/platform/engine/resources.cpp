/*
 * Finds PNG and WAV resources in the registered folders and shares the loaded results by path.
 * Textures are held weakly and clips strongly, so a texture lives only as long as its users while
 * a clip stays as long as the Resources object. preloadTexture parks a future that the next
 * loadTexture of that path consumes; the maps are touched on the calling thread only, and the
 * worker gets just its own copies of the two strings.
 */
#include "platform/engine/resources.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_FALLBACK
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace kzc::engine {

// Folders are tried in the order they were added, so an earlier one hides the same path in a later
// one; an empty result means not found.
std::string Resources::locate(const std::string& path, const char* extension) const {
    for (auto& f : folders_) {
        std::string candidate = f;
        candidate.append("/").append(path).append(extension);
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

namespace {

// Touches no shared state: safe on a worker thread.
std::shared_ptr<Texture> decodePng(const std::string& file, const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The last argument forces four channels whatever the file holds, so a 3 by 2 image takes 3 *
    // 2 * 4 = 24 bytes.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!data) return nullptr;
    auto t = std::make_shared<Texture>();
    t->path = path;
    t->width = w;
    t->height = h;
    // stb allocates with malloc (no STBI_MALLOC of our own): the texture takes the block over.
    t->rgba = PixelBuffer(data, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return t;
}

// The size alone, from the header: for textures nobody draws.
std::shared_ptr<Texture> readPngSize(const std::string& file, const std::string& path) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info(file.c_str(), &w, &h, &n)) return nullptr;
    auto t = std::make_shared<Texture>();
    t->path = path;
    t->width = w;
    t->height = h;
    return t;
}

}  // namespace

std::shared_ptr<Texture> Resources::loadTexture(const std::string& path) {
    // Counts requests, including those answered from memory and those that fail.
    ++textureLoads_;
    if (auto it = textures_.find(path); it != textures_.end()) {
        if (auto t = it->second.lock()) {
            // A texture kept for this load (see preloadTexture) is not needed any longer.
            auto kept = preloading_.find(path);
            // The zero wait only polls. Erasing a std::async future that is still running would
            // block here until its worker finished.
            if (kept != preloading_.end() &&
                kept->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                preloading_.erase(kept);
            return t;
        }
    }
    std::shared_ptr<Texture> t;
    if (auto it = preloading_.find(path); it != preloading_.end()) {
        // Waits if the worker is still decoding. A future gives its value once, so the entry goes
        // right after; a failed decode arrives as null.
        t = it->second.get();
        preloading_.erase(it);
    } else {
        std::string file = locate(path, ".png");
        if (file.empty()) return nullptr;
        t = decodePixels_ ? decodePng(file, path) : readPngSize(file, path);
    }
    // Only successes are remembered, so a missing or broken file is looked for again on the next
    // call.
    if (t) textures_[path] = t;
    return t;
}

void Resources::preloadTexture(const std::string& path) {
    if (!decodePixels_ || preloading_.count(path)) return;  // a header is read on the frame in microseconds
    if (auto it = textures_.find(path); it != textures_.end()) {
        if (std::shared_ptr<Texture> loaded = it->second.lock()) {
            // Still in use now, but its users may let go of it before the load that wants it
            // (objects destroyed at the frame's end): kept for that load instead of decoded again.
            std::promise<std::shared_ptr<Texture>> ready;
            // A promise fulfilled at once gives this texture the same form as a decoded one, and
            // its future holds the strong reference that keeps the texture alive.
            ready.set_value(std::move(loaded));
            preloading_.emplace(path, ready.get_future());
            return;
        }
    }
    std::string file = locate(path, ".png");
    if (file.empty()) return;
    // The explicit async policy matters: a deferred task would run inside get(), on the frame that
    // asks for the texture.
    preloading_.emplace(path, std::async(std::launch::async, decodePng, std::move(file), path));
}

// A missing file is not cached, so null can turn into a clip once the file exists.
std::shared_ptr<AudioClip> Resources::loadClip(const std::string& path) {
    if (auto it = clips_.find(path); it != clips_.end()) return it->second;
    std::string file = locate(path, ".wav");
    if (file.empty()) return nullptr;
    auto c = std::make_shared<AudioClip>();
    c->name = std::filesystem::path(path).filename().string();
    c->file = file;
    c->length = wavLengthSeconds(file);
    clips_[path] = c;
    return c;
}

// Not entered in clips_, so two calls with one name give two separate clips, each with an empty
// file.
std::shared_ptr<AudioClip> Resources::makeClip(const std::string& name, double lengthSeconds) {
    auto c = std::make_shared<AudioClip>();
    c->name = name;
    c->length = lengthSeconds;
    return c;
}

// Walks the RIFF chunks until "data" and divides its size by the byte rate from "fmt ". Only chunk
// headers and the format are read, never the samples.
double wavLengthSeconds(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    std::uint32_t byteRate = 0;
    while (in) {
        char id[4];
        std::uint32_t size = 0;
        if (!in.read(id, 4) || !in.read(reinterpret_cast<char*>(&size), 4)) return 0;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            char fmt[16];
            if (size < 16 || !in.read(fmt, 16)) return 0;
            std::memcpy(&byteRate, fmt + 8, 4);
            // The format chunk may be longer than the 16 bytes read; the rest is skipped to land
            // on the next chunk.
            in.seekg(size - 16, std::ios::cur);
        } else if (std::memcmp(id, "data", 4) == 0) {
            // For example 176400 bytes at 88200 bytes per second give 2.0. The rate is still 0 if
            // no format chunk came first, and the result is then 0.
            return byteRate ? static_cast<double>(size) / byteRate : 0;
        } else {
            // RIFF pads chunks to an even length: one of size 5 takes up 6 bytes.
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return 0;
}

}  // namespace kzc::engine
