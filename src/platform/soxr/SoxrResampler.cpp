#include "platform/soxr/SoxrResampler.h"

#include <soxr.h>

#include <cmath>

namespace nelvo {
namespace {

class Copy final : public Resampler {
  public:
    std::vector<float> process(const std::vector<float>& mono) override { return mono; }
    std::vector<float> flush() override { return {}; }
};

class Soxr final : public Resampler {
  public:
    Soxr(double from, double to) : ratio_(to / from) {
        soxr_error_t error = nullptr;
        auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        auto quality = soxr_quality_spec(SOXR_HQ, 0);
        handle_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
        if (error) handle_ = nullptr;
    }
    ~Soxr() override {
        if (handle_) soxr_delete(handle_);
    }
    std::vector<float> process(const std::vector<float>& mono) override {
        if (!handle_) return {};
        std::vector<float> out(static_cast<std::size_t>(std::ceil(double(mono.size()) * ratio_)) +
                               1024);
        std::size_t used = 0, produced = 0;
        if (soxr_process(handle_, mono.data(), mono.size(), &used, out.data(), out.size(),
                         &produced)) {
            return {};
        }
        out.resize(produced);
        return out;
    }
    std::vector<float> flush() override {
        if (!handle_) return {};
        // No input ends the stream: the filter gives up the samples it still delays.
        std::vector<float> out;
        std::vector<float> chunk(4096);
        std::size_t produced = 0;
        do {
            if (soxr_process(handle_, nullptr, 0, nullptr, chunk.data(), chunk.size(), &produced))
                break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(produced));
        } while (produced == chunk.size());
        soxr_clear(handle_);
        return out;
    }

  private:
    double ratio_;
    soxr_t handle_ = nullptr;
};

}  // namespace

ResamplerFactory soxrResamplers() {
    return [](double from, double to) -> std::unique_ptr<Resampler> {
        if (from == to) return std::make_unique<Copy>();
        return std::make_unique<Soxr>(from, to);
    };
}

}  // namespace nelvo
