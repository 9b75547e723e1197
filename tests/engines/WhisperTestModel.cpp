#include "engines/WhisperTestModel.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace nelvo::testing {
namespace {

class Writer {
  public:
    explicit Writer(const std::filesystem::path& file) : out_(file, std::ios::binary) {}
    void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void u32(uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void bytes(const std::string& s) {
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }

    // One tensor: dims, name length, type, the dims, the name, the data. A quantised one is stored
    // in rows of its first dimension.
    void tensor(const std::string& name, std::vector<int32_t> ne, ggml_type type, std::mt19937& rng,
                float fill = NAN) {
        i32(static_cast<int32_t>(ne.size()));
        i32(static_cast<int32_t>(name.size()));
        i32(static_cast<int32_t>(type));
        std::size_t n = 1;
        for (int32_t d : ne) {
            i32(d);
            n *= static_cast<std::size_t>(d);
        }
        bytes(name);
        std::normal_distribution<float> normal(0.f, 0.02f);
        std::vector<float> values(n);
        for (auto& v : values) v = std::isnan(fill) ? normal(rng) : fill;
        if (type == GGML_TYPE_F32) {
            for (float v : values) f32(v);
        } else if (type == GGML_TYPE_F16) {
            for (float v : values) {
                ggml_fp16_t h = ggml_fp32_to_fp16(v);
                out_.write(reinterpret_cast<const char*>(&h), sizeof h);
            }
        } else {
            const auto row = static_cast<int64_t>(ne[0]);
            const auto rows = static_cast<int64_t>(n) / row;
            std::vector<char> packed(ggml_row_size(type, row) * static_cast<std::size_t>(rows));
            ggml_quantize_chunk(type, values.data(), packed.data(), 0, rows, row, nullptr);
            out_.write(packed.data(), static_cast<std::streamsize>(packed.size()));
        }
    }

  private:
    std::ofstream out_;
};

}  // namespace

void writeWhisperTestModel(const std::filesystem::path& file, WhisperShape shape, unsigned seed) {
    std::mt19937 rng(seed);
    const int vocab = shape.multilingual ? 51865 : 51864;
    const int audioCtx = 1500, textCtx = 448, mels = 80, s = shape.state;
    using Weights = WhisperShape::Weights;
    const ggml_type matrix = shape.weights == Weights::q8_0   ? GGML_TYPE_Q8_0
                             : shape.weights == Weights::q5_0 ? GGML_TYPE_Q5_0
                                                              : GGML_TYPE_F16;
    const int ftype = shape.weights == Weights::q8_0   ? GGML_FTYPE_MOSTLY_Q8_0
                      : shape.weights == Weights::q5_0 ? GGML_FTYPE_MOSTLY_Q5_0
                                                       : GGML_FTYPE_MOSTLY_F16;
    const ggml_type f32 = GGML_TYPE_F32, f16 = GGML_TYPE_F16;
    Writer w(file);
    w.u32(0x67676d6c);
    for (int v : {vocab, audioCtx, s, shape.heads, shape.layers, textCtx, s, shape.heads,
                  shape.layers, mels, ftype}) {
        w.i32(v);
    }
    // Mel filters: a plain triangular bank is enough for the encoder to see energy.
    w.i32(mels);
    w.i32(201);
    for (int m = 0; m < mels; ++m) {
        for (int f = 0; f < 201; ++f) w.f32(f / 2 == m ? 1.f : 0.f);
    }
    // The text tokens (the loader adds the special ones); token 220 is the space.
    w.i32(50257);
    for (int i = 0; i < 50257; ++i) {
        std::string token =
            i == 220 ? " "
                     : (i < 256 ? std::string(1, char('a' + i % 26)) : " w" + std::to_string(i));
        w.u32(static_cast<uint32_t>(token.size()));
        w.bytes(token);
    }
    auto norm = [&](const std::string& prefix, int n) {
        w.tensor(prefix + ".weight", {n}, f32, rng, 1.f);
        w.tensor(prefix + ".bias", {n}, f32, rng, 0.f);
    };
    auto attention = [&](const std::string& p) {
        w.tensor(p + ".query.weight", {s, s}, matrix, rng);
        w.tensor(p + ".query.bias", {s}, f32, rng);
        w.tensor(p + ".key.weight", {s, s}, matrix, rng);
        w.tensor(p + ".value.weight", {s, s}, matrix, rng);
        w.tensor(p + ".value.bias", {s}, f32, rng);
        w.tensor(p + ".out.weight", {s, s}, matrix, rng);
        w.tensor(p + ".out.bias", {s}, f32, rng);
    };
    auto mlp = [&](const std::string& p) {
        norm(p + ".mlp_ln", s);
        w.tensor(p + ".mlp.0.weight", {s, 4 * s}, matrix, rng);
        w.tensor(p + ".mlp.0.bias", {4 * s}, f32, rng);
        w.tensor(p + ".mlp.2.weight", {4 * s, s}, matrix, rng);
        w.tensor(p + ".mlp.2.bias", {s}, f32, rng);
    };
    w.tensor("encoder.positional_embedding", {s, audioCtx}, f32, rng);
    w.tensor("encoder.conv1.weight", {3, mels, s}, f16, rng);
    w.tensor("encoder.conv1.bias", {1, s}, f32, rng);
    w.tensor("encoder.conv2.weight", {3, s, s}, f16, rng);
    w.tensor("encoder.conv2.bias", {1, s}, f32, rng);
    norm("encoder.ln_post", s);
    for (int l = 0; l < shape.layers; ++l) {
        auto p = "encoder.blocks." + std::to_string(l);
        mlp(p);
        norm(p + ".attn_ln", s);
        attention(p + ".attn");
    }
    w.tensor("decoder.positional_embedding", {s, textCtx}, f32, rng);
    w.tensor("decoder.token_embedding.weight", {s, vocab}, matrix, rng);
    norm("decoder.ln", s);
    for (int l = 0; l < shape.layers; ++l) {
        auto p = "decoder.blocks." + std::to_string(l);
        mlp(p);
        norm(p + ".attn_ln", s);
        attention(p + ".attn");
        norm(p + ".cross_attn_ln", s);
        attention(p + ".cross_attn");
    }
}

}  // namespace nelvo::testing
