// Draws the wait window's animation "Loading.gif": twelve dots on a circle, the brightest one
// going round with a fading tail, blue on white. Plain C++ (a GIF89a writer with its own LZW
// coder); run at build time, so nothing is downloaded or checked in.
//
//   make_loading_gif OUTPUT.gif
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kSize = 120; // pixels, square
constexpr int kFrames = 12;
constexpr int kDots = 12;
constexpr int kDelay = 8;       // hundredths of a second per frame
constexpr int kLevels = 16;     // palette: white to blue in 16 steps
constexpr double kRing = 40.0;  // radius of the circle of dots
constexpr double kDot = 8.5;    // radius of one dot
constexpr int kMinCodeSize = 4; // log2(kLevels)

struct Rgb {
    int r, g, b;
};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 40, 220};

class BitWriter {
public:
    void put(int code, int size)
    {
        acc_ |= uint32_t(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            bytes.push_back(uint8_t(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush()
    {
        if (bits_ > 0)
            bytes.push_back(uint8_t(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// GIF's variable-length LZW over palette indices.
std::vector<uint8_t> lzw(const std::vector<uint8_t>& pixels)
{
    const int clear = 1 << kMinCodeSize;
    const int eoi = clear + 1;
    int codeSize = kMinCodeSize + 1;
    int next = eoi + 1;
    std::unordered_map<uint32_t, int> dict;
    BitWriter out;
    out.put(clear, codeSize);
    int prefix = pixels.at(0);
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int k = pixels[i];
        const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(k);
        const auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        out.put(prefix, codeSize);
        if (next < 4096) {
            if (next == (1 << codeSize))
                ++codeSize;
            dict.emplace(key, next++);
        } else {
            out.put(clear, codeSize);
            dict.clear();
            codeSize = kMinCodeSize + 1;
            next = eoi + 1;
        }
        prefix = k;
    }
    out.put(prefix, codeSize);
    out.put(eoi, codeSize);
    out.flush();
    return out.bytes;
}

// Palette index of each pixel of one frame.
std::vector<uint8_t> drawFrame(int frame)
{
    std::vector<uint8_t> pixels(size_t(kSize) * kSize, 0);
    const double c = (kSize - 1) / 2.0;
    const double pi = std::acos(-1.0);
    constexpr int ss = 4; // 4 x 4 samples per pixel for smooth edges
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double level = 0.0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    const double px = x + (sx + 0.5) / ss;
                    const double py = y + (sy + 0.5) / ss;
                    double best = 0.0;
                    for (int d = 0; d < kDots; ++d) {
                        const double a = 2.0 * pi * d / kDots - pi / 2.0;
                        const double dx = px - (c + 0.5 + kRing * std::cos(a));
                        const double dy = py - (c + 0.5 + kRing * std::sin(a));
                        if (dx * dx + dy * dy > kDot * kDot)
                            continue;
                        const int age = ((frame - d) % kDots + kDots) % kDots; // 0 = the head
                        const double strength = std::max(0.12, 1.0 - age / 8.0);
                        best = std::max(best, strength);
                    }
                    level += best;
                }
            }
            level /= ss * ss;
            pixels[size_t(y) * kSize + x] = uint8_t(std::lround(level * (kLevels - 1)));
        }
    }
    return pixels;
}

void put16(std::string& s, int v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_loading_gif OUTPUT.gif\n");
        return 2;
    }
    std::string gif = "GIF89a";
    put16(gif, kSize);
    put16(gif, kSize);
    gif.push_back(char(0xF0 | (kMinCodeSize - 1))); // global colour table of 16 entries
    gif.push_back(0);                               // background: white
    gif.push_back(0);                               // square pixels
    for (int i = 0; i < kLevels; ++i) {
        const double t = double(i) / (kLevels - 1);
        gif.push_back(char(std::lround(kWhite.r + (kBlue.r - kWhite.r) * t)));
        gif.push_back(char(std::lround(kWhite.g + (kBlue.g - kWhite.g) * t)));
        gif.push_back(char(std::lround(kWhite.b + (kBlue.b - kWhite.b) * t)));
    }
    // Loop for ever (NETSCAPE2.0 application extension).
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < kFrames; ++f) {
        gif += std::string("\x21\xF9\x04\x04", 4); // graphic control: keep the frame
        put16(gif, kDelay);
        gif.push_back(0);
        gif.push_back(0);
        gif.push_back(0x2C); // image descriptor
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, kSize);
        put16(gif, kSize);
        gif.push_back(0);
        gif.push_back(char(kMinCodeSize));
        const std::vector<uint8_t> data = lzw(drawFrame(f));
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t n = std::min<size_t>(255, data.size() - i);
            gif.push_back(char(n));
            gif.append(reinterpret_cast<const char*>(data.data() + i), n);
        }
        gif.push_back(0);
    }
    gif.push_back(0x3B);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(gif.data(), std::streamsize(gif.size()));
    if (!out) {
        std::fprintf(stderr, "make_loading_gif: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
