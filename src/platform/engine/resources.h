// Resources by path: PNG textures (stb) and WAV clips, looked up in the resource folders as
// "<folder>/<path>.png" and "<folder>/<path>.wav". Loaded once and shared.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kzc::engine {

// A block of pixels as the decoder made it, taken over (not copied) and freed with free().
class PixelBuffer {
  public:
    PixelBuffer() = default;
    PixelBuffer(unsigned char* adopted, std::size_t size) : data_(adopted), size_(adopted ? size : 0) {}
    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    friend bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
        return a.size_ == b.size_ && std::equal(a.data(), a.data() + a.size_, b.data());
    }

  private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> data_;
    std::size_t size_ = 0;
};

struct Texture {
    std::string path;
    int width = 0;
    int height = 0;
    PixelBuffer rgba;  // width × height × 4, top row first
};

struct AudioClip {
    std::string name;
    std::string file;   // the WAV file, for an audio output that plays it
    double length = 0;  // seconds
};

class Resources {
  public:
    void addFolder(std::string folder) { folders_.push_back(std::move(folder)); }
    // Whether textures carry their pixels. Without a presenter that draws them nobody reads the
    // pixels: a texture then has its size from the file's header only and nothing is decoded.
    void setDecodePixels(bool decode) { decodePixels_ = decode; }
    bool decodesPixels() const { return decodePixels_; }
    const std::vector<std::string>& folders() const { return folders_; }

    // None when the resource does not exist or cannot be decoded (nothing is logged: callers
    // decide).
    std::shared_ptr<Texture> loadTexture(const std::string& path);
    // Starts decoding a texture on a worker thread, so that a later LoadTexture of that path
    // finds it decoded instead of decoding on the frame path. Nothing when it is loaded already,
    // being decoded or missing.
    void preloadTexture(const std::string& path);
    std::shared_ptr<AudioClip> loadClip(const std::string& path);
    // A clip that exists only by name and length (tests, silent builds).
    std::shared_ptr<AudioClip> makeClip(const std::string& name, double lengthSeconds);
    std::size_t textureLoads() const { return textureLoads_; }

  private:
    std::string locate(const std::string& path, const char* extension) const;
    std::vector<std::string> folders_;
    std::map<std::string, std::weak_ptr<Texture>> textures_;
    std::map<std::string, std::future<std::shared_ptr<Texture>>> preloading_;
    std::map<std::string, std::shared_ptr<AudioClip>> clips_;
    std::size_t textureLoads_ = 0;
    bool decodePixels_ = true;
};

// Reads the length of a PCM WAV file in seconds; 0 when the header is not one.
double wavLengthSeconds(const std::string& file);

}  // namespace kzc::engine
