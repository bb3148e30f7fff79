// Draws the picture-task landscapes (sky gradient, sun, layered mountains, water with
// reflections) and the small step-indicator and rim pictures, as PNG files.
//   kzc-scenery <output folder>   writes Scenery/Scenery00000.png ... Scenery00012.png and Indicator/*.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Every picture is this size. The ridge, wave and sun figures below are in pixels of this canvas,
// so changing it alters the composition as well as the resolution.
constexpr int kWidth = 1500;
constexpr int kHeight = 1125;
constexpr int kPictures = 13;

struct Rgb {
    float r, g, b;
};

// Blends from a at t = 0 to b at t = 1. It doesn't clamp t, so callers keep it in range.
Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
// Eased step, 0 at e0 and 1 at e1. The edges may be given in descending order, which callers use
// for fades that grow as x falls, but they must differ or the division is by zero.
float smooth(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// A palette per time of day; each picture picks one and varies it.
struct Palette {
    Rgb skyTop, skyHorizon, sun, mountainFar, mountainNear, water;
};

const Palette kPalettes[] = {
    {{0.30f, 0.55f, 0.90f},
     {0.85f, 0.92f, 1.00f},
     {1.00f, 0.97f, 0.80f},
     {0.55f, 0.65f, 0.80f},
     {0.20f, 0.38f, 0.30f},
     {0.25f, 0.50f, 0.70f}},
    {{0.25f, 0.20f, 0.55f},
     {1.00f, 0.65f, 0.45f},
     {1.00f, 0.85f, 0.55f},
     {0.55f, 0.40f, 0.60f},
     {0.25f, 0.18f, 0.35f},
     {0.45f, 0.35f, 0.55f}},
    {{0.10f, 0.35f, 0.65f},
     {0.70f, 0.88f, 0.95f},
     {1.00f, 1.00f, 0.90f},
     {0.45f, 0.60f, 0.70f},
     {0.15f, 0.30f, 0.40f},
     {0.10f, 0.45f, 0.55f}},
    {{0.60f, 0.35f, 0.55f},
     {1.00f, 0.80f, 0.60f},
     {1.00f, 0.90f, 0.70f},
     {0.70f, 0.50f, 0.55f},
     {0.35f, 0.25f, 0.30f},
     {0.65f, 0.45f, 0.50f}},
    {{0.35f, 0.60f, 0.75f},
     {0.90f, 0.95f, 0.85f},
     {1.00f, 0.98f, 0.85f},
     {0.50f, 0.65f, 0.55f},
     {0.22f, 0.40f, 0.25f},
     {0.30f, 0.55f, 0.55f}},
};

// A ridge line from a few sine octaves and a seeded phase.
struct Ridge {
    float base, amplitude;
    float phase[4];
    // Returns the y of the ridge at x. Rows count downwards, so a positive h is subtracted to
    // raise the peak. The four octaves weigh 1, 0.5, 0.25 and 0.125, so the line stays within
    // 1.875 amplitudes of base.
    float height(float x) const {
        float h = 0, f = 1, a = 1;
        for (int o = 0; o < 4; ++o, f *= 2.1f, a *= 0.5f) h += a * std::sin(x * 0.004f * f + phase[o]);
        return base - amplitude * h;
    }
};

void drawPicture(int n, const std::string& file) {
    // The seed depends only on n, so a picture repeats from run to run. Each u(rng) call below
    // takes the next value in sequence: adding, removing or reordering one changes everything
    // drawn after it.
    std::mt19937 rng(1000u + static_cast<unsigned>(n) * 7919u);
    std::uniform_real_distribution<float> u(0, 1);
    const Palette& base = kPalettes[n % 5];
    const float warm = u(rng) * 0.15f;
    Palette p = base;
    p.skyHorizon = mix(p.skyHorizon, {1.0f, 0.85f, 0.6f}, warm);

    const float horizon = kHeight * (0.58f + 0.1f * u(rng));
    const float sunX = kWidth * (0.2f + 0.6f * u(rng));
    const float sunY = horizon * (0.35f + 0.4f * u(rng));
    const float sunR = 45 + 40 * u(rng);
    // Cycles through 2, 3 and 4 layers while the palette cycles through 5, so a pairing only
    // recurs after 15 pictures.
    const int layers = 2 + n % 3;
    std::vector<Ridge> ridges;
    for (int l = 0; l < layers; ++l) {
        Ridge r{};
        // Layer 0 is the farthest and sits highest. With 3 layers the bases are 105, 70 and 35
        // pixels above the horizon, plus up to 20 more. As that shift is less than the 35 step,
        // the bases keep their order.
        r.base = horizon - (layers - l) * 35.0f - 20 * u(rng);
        r.amplitude = 140.0f / (1 + l * 0.6f) * (0.6f + 0.6f * u(rng));
        for (float& ph : r.phase) ph = u(rng) * 6.283f;
        ridges.push_back(r);
    }

    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Computes the colour of any point above the horizon, without reading pixels. The water code
    // calls it too, so reflections match the scene and x may fall outside the picture.
    auto skyAt = [&](float x, float y) {
        Rgb c = mix(p.skyTop, p.skyHorizon, smooth(0, horizon, y));
        float d = std::hypot(x - sunX, y - sunY);
        c = mix(c, p.sun, 0.45f * std::exp(-d / (sunR * 3)));  // glow
        // The reversed edges fade the disc in over its outer 3 pixels, which softens the rim. The
        // land comes later so that mountains can hide the sun.
        if (d < sunR) c = mix(c, p.sun, smooth(sunR, sunR - 3, d));
        // land layers, far to near
        for (int l = 0; l < layers; ++l) {
            float top = ridges[static_cast<std::size_t>(l)].height(x);
            if (y >= top) {
                // Runs from 0 for the farthest layer to 1 for the nearest; three layers give 0,
                // 0.5 and 1. The test for a single layer avoids dividing by zero.
                float t = layers == 1 ? 1 : static_cast<float>(l) / (layers - 1);
                Rgb m = mix(p.mountainFar, p.mountainNear, t);
                // Strongest at the ridge line and gone 120 pixels below it. The factor (1 - t)
                // leaves the nearest layer without haze.
                m = mix(m, p.skyHorizon, 0.25f * smooth(top + 120, top, y) * (1 - t));  // haze at the ridges
                c = m;
            }
        }
        return c;
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb c;
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            if (fy < horizon) {
                c = skyAt(fx, fy);
            } else {
                // Water: the mirrored scene, rippled and tinted.
                float depth = (fy - horizon) / (kHeight - horizon);
                // The inner sine bends the wave lines so they aren't straight rows. The swing
                // grows from about 2 pixels at the horizon to nearly 8 at the bottom.
                float ripple = 6 * std::sin(fy * 0.35f + std::sin(fx * 0.02f) * 2) * (0.3f + depth);
                // Reflects the row about the horizon: with the horizon at 700, row 800 looks up
                // row 600, give or take the ripple.
                float my = std::max(0.0f, 2 * horizon - fy + ripple * 0.5f);
                // Just below the horizon the ripple could push the mirrored row past it, so the
                // row is capped one pixel above.
                Rgb mirrored = skyAt(fx + ripple, std::min(my, horizon - 1));
                c = mix(mirrored, p.water, 0.35f + 0.4f * depth);
                float sparkle = std::sin(fx * 0.15f + fy * 0.9f) * std::sin(fy * 0.4f);
                // Glints stay in a band under the sun that widens from 1.5 to 3 sun radii on each
                // side towards the viewer.
                if (std::fabs(fx - sunX) < sunR * 1.5f * (1 + depth) && sparkle > 0.85f)
                    c = mix(c, p.sun, 0.6f);
            }
            std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
            // Clamping comes before the cast because converting a float outside the range of
            // unsigned char is undefined.
            pixels[at] = static_cast<unsigned char>(clamp01(c.r) * 255);
            pixels[at + 1] = static_cast<unsigned char>(clamp01(c.g) * 255);
            pixels[at + 2] = static_cast<unsigned char>(clamp01(c.b) * 255);
        }
    }
    stbi_write_png(file.c_str(), kWidth, kHeight, 3, pixels.data(), kWidth * 3);
}

// A rounded pill of one colour (the step indicator's lit and unlit look).
void drawPill(const std::string& file, Rgb color) {
    const int w = 320, h = 64;
    const float radius = 10;
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Distance from the pixel centre to the inner rectangle, inset by radius; it is 0
            // within that rectangle's span.
            float dx = std::max({radius - x - 0.5f, x + 0.5f - (w - radius), 0.0f});
            float dy = std::max({radius - y - 0.5f, y + 0.5f - (h - radius), 0.0f});
            // Gives a one-pixel soft edge on the corners. At x = 0 on a straight side the distance
            // is 9.5, so alpha is 1; at the corner pixel it is about 13.4, so alpha is 0.
            float alpha = clamp01(radius + 0.5f - std::hypot(dx, dy));
            std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
            px[at] = static_cast<unsigned char>(color.r * 255);
            px[at + 1] = static_cast<unsigned char>(color.g * 255);
            px[at + 2] = static_cast<unsigned char>(color.b * 255);
            px[at + 3] = static_cast<unsigned char>(alpha * 255);
        }
    }
    stbi_write_png(file.c_str(), w, h, 4, px.data(), w * 4);
}

// The rim: a warm frame the size of one piece, clear inside.
void drawRim(const std::string& file) {
    const int w = 150, h = 188, border = 8;
    // Zero fill makes the skipped inner pixels fully transparent.
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool edge = x < border || y < border || x >= w - border || y >= h - border;
            if (!edge) continue;
            std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
            px[at] = 255, px[at + 1] = 213, px[at + 2] = 79, px[at + 3] = 255;
        }
    }
    stbi_write_png(file.c_str(), w, h, 4, px.data(), w * 4);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: kzc-scenery OUTPUT_FOLDER\n"
        "Draws the app's generated pictures into OUTPUT_FOLDER: Scenery/Scenery00000.png ... (the\n"
        "neurofeedback pictures) and Indicator/StepOn.png, StepOff.png, Rim.png (the step indicator).\n"
        "The build runs it; -h or --help prints this text.\n";
    const std::string first = argc > 1 ? argv[1] : "";
    // Tested before the argument count, so help works even with extra arguments.
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A leading dash always means an option, so a folder with such a name has to be passed as
    // ./-name.
    if (argc != 2 || first.empty() || first[0] == '-') {
        if (!first.empty() && first[0] == '-')
            std::fprintf(stderr, "kzc-scenery: unknown option %s\n", first.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    // The folders must exist before drawing, since the PNG writer only opens files. Existing
    // folders are left alone, so the tool can run again over old output.
    fs::create_directories(out / "Scenery");
    fs::create_directories(out / "Indicator");
    for (int n = 0; n < kPictures; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Scenery%05d.png", n);
        drawPicture(n, (out / "Scenery" / name).string());
    }
    drawPill((out / "Indicator" / "StepOn.png").string(), {47 / 255.f, 111 / 255.f, 223 / 255.f});
    drawPill((out / "Indicator" / "StepOff.png").string(), {0.78f, 0.81f, 0.86f});
    drawRim((out / "Indicator" / "Rim.png").string());
    return 0;
}
