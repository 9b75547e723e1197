#include "engines/LlamaTestModel.h"

#include <ggml.h>
#include <gguf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace nelvo::testing {
namespace {

constexpr const char* kChatMl =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + "
    "message['content'] + '<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}"
    "{{ '<|im_start|>assistant\\n' }}{% endif %}";

enum TokenType : int32_t { normal = 1, unknown = 2, control = 3, byte = 6 };

struct Vocabulary {
    std::vector<std::string> pieces;
    std::vector<float> scores;
    std::vector<int32_t> types;
    int32_t imEnd = 0;

    void add(std::string piece, TokenType type, float score = 0) {
        pieces.push_back(std::move(piece));
        types.push_back(type);
        scores.push_back(score);
    }
};

Vocabulary testVocabulary(int size) {
    Vocabulary v;
    v.add("<unk>", unknown);
    v.add("<s>", control);
    v.add("</s>", control);
    for (int b = 0; b < 256; ++b) {
        char piece[8];
        std::snprintf(piece, sizeof piece, "<0x%02X>", b);
        v.add(piece, byte);
    }
    v.add("<|im_start|>", control);
    v.imEnd = static_cast<int32_t>(v.pieces.size());
    v.add("<|im_end|>", control);
    v.add("\xe2\x96\x81", normal, -1);  // "▁", the word boundary
    for (char c = '!'; c <= '~'; ++c) v.add(std::string(1, c), normal, -2);
    for (const char* letter : {"á", "é", "í", "ó", "ú", "ñ", "ü", "¿", "¡", "Á", "É", "Ñ"}) {
        v.add(letter, normal, -3);
    }
    for (int i = static_cast<int>(v.pieces.size()); i < size; ++i) {
        v.add("<extra_" + std::to_string(i) + ">", normal, -100);
    }
    return v;
}

struct Tensor {
    std::string name;
    std::vector<int64_t> ne;
    bool matrix;  // quantisable
};

// Random data of one tensor, written straight to the file.
void writeData(std::FILE* out, const Tensor& t, ggml_type type, std::mt19937& rng) {
    int64_t n = 1;
    for (auto d : t.ne) n *= d;
    if (!t.matrix) {  // norms: ones, as a trained model's start
        std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
        std::fwrite(ones.data(), sizeof(float), ones.size(), out);
        return;
    }
    float scale = 1.0f / std::sqrt(static_cast<float>(t.ne[0]));
    if (type == GGML_TYPE_F32) {
        std::uniform_real_distribution<float> dist(-scale, scale);
        std::vector<float> row(static_cast<std::size_t>(t.ne[0]));
        for (int64_t r = 0; r < n / t.ne[0]; ++r) {
            for (auto& x : row) x = dist(rng);
            std::fwrite(row.data(), sizeof(float), row.size(), out);
        }
        return;
    }
    // q4_0: blocks of 32 weights, an f16 scale and 16 bytes of nibbles.
    const ggml_fp16_t d = ggml_fp32_to_fp16(scale / 8);
    std::vector<uint8_t> block(2 + 16);
    std::memcpy(block.data(), &d, 2);
    std::vector<uint8_t> rowBytes;
    const int64_t blocks = n / 32;
    rowBytes.reserve(static_cast<std::size_t>(blocks) * block.size());
    std::uniform_int_distribution<uint32_t> bits;
    for (int64_t b = 0; b < blocks; ++b) {
        for (int i = 0; i < 16; i += 4) {
            uint32_t r = bits(rng);
            std::memcpy(block.data() + 2 + i, &r, 4);
        }
        rowBytes.insert(rowBytes.end(), block.begin(), block.end());
        if (rowBytes.size() >= (1u << 20) || b + 1 == blocks) {
            std::fwrite(rowBytes.data(), 1, rowBytes.size(), out);
            rowBytes.clear();
        }
    }
}

}  // namespace

LlamaShape llamaShapeHalfB() {
    return {896, 24, 14, 2, 4864, 151936, true, "", {}};
}
LlamaShape llamaShapeOneAndHalfB() {
    return {1536, 28, 12, 2, 8960, 151936, true, "", {}};
}

void writeLlamaTestModel(const std::filesystem::path& file, const LlamaShape& shape,
                         unsigned seed) {
    Vocabulary vocab = shape.tokenizer.empty() ? testVocabulary(shape.vocabulary) : Vocabulary{};
    auto nVocab = static_cast<int64_t>(vocab.pieces.size());
    gguf_context* gguf = gguf_init_empty();
    if (!shape.tokenizer.empty()) {
        gguf_init_params params{true, nullptr};
        gguf_context* source = gguf_init_from_file(shape.tokenizer.c_str(), params);
        if (!source) throw std::runtime_error("cannot read " + shape.tokenizer.string());
        gguf_set_kv(gguf, source);  // everything; the architecture's keys are set below
        nVocab = static_cast<int64_t>(
            gguf_get_arr_n(source, gguf_find_key(source, "tokenizer.ggml.tokens")));
        gguf_free(source);
    }
    const int64_t nEmbd = shape.embedding;
    const int64_t headDim = nEmbd / shape.heads;
    const int64_t kv = headDim * shape.kvHeads;

    gguf_set_val_str(gguf, "general.architecture", "llama");
    gguf_set_val_str(gguf, "general.name", "nelvo test model");
    if (!shape.languages.empty()) {
        std::vector<std::string> languages;
        std::size_t start = 0;
        while (start <= shape.languages.size()) {
            auto end = shape.languages.find(',', start);
            if (end == std::string::npos) end = shape.languages.size();
            languages.push_back(shape.languages.substr(start, end - start));
            start = end + 1;
        }
        std::vector<const char*> raw;
        for (auto& l : languages) raw.push_back(l.c_str());
        gguf_set_arr_str(gguf, "general.languages", raw.data(), raw.size());
    }
    gguf_set_val_u32(gguf, "llama.context_length", 4096);
    gguf_set_val_u32(gguf, "llama.embedding_length", static_cast<uint32_t>(nEmbd));
    gguf_set_val_u32(gguf, "llama.block_count", static_cast<uint32_t>(shape.layers));
    gguf_set_val_u32(gguf, "llama.feed_forward_length", static_cast<uint32_t>(shape.feedForward));
    gguf_set_val_u32(gguf, "llama.attention.head_count", static_cast<uint32_t>(shape.heads));
    gguf_set_val_u32(gguf, "llama.attention.head_count_kv", static_cast<uint32_t>(shape.kvHeads));
    gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-6f);
    gguf_set_val_f32(gguf, "llama.rope.freq_base", 1000000.0f);
    gguf_set_val_u32(gguf, "general.file_type", shape.quantized ? 2 : 0);

    std::vector<const char*> pieces;
    for (auto& p : vocab.pieces) pieces.push_back(p.c_str());
    if (shape.tokenizer.empty()) {
        gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
        gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", pieces.data(), pieces.size());
        gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, vocab.scores.data(),
                          vocab.scores.size());
        gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocab.types.data(),
                          vocab.types.size());
        gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
        gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
        gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", static_cast<uint32_t>(vocab.imEnd));
        gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
        gguf_set_val_str(gguf, "tokenizer.chat_template", kChatMl);
    }

    std::vector<Tensor> tensors{{"token_embd.weight", {nEmbd, nVocab}, true},
                                {"output_norm.weight", {nEmbd}, false}};
    for (int i = 0; i < shape.layers; ++i) {
        auto n = "blk." + std::to_string(i) + ".";
        tensors.push_back({n + "attn_norm.weight", {nEmbd}, false});
        tensors.push_back({n + "attn_q.weight", {nEmbd, nEmbd}, true});
        tensors.push_back({n + "attn_k.weight", {nEmbd, kv}, true});
        tensors.push_back({n + "attn_v.weight", {nEmbd, kv}, true});
        tensors.push_back({n + "attn_output.weight", {nEmbd, nEmbd}, true});
        tensors.push_back({n + "ffn_norm.weight", {nEmbd}, false});
        tensors.push_back({n + "ffn_gate.weight", {nEmbd, shape.feedForward}, true});
        tensors.push_back({n + "ffn_down.weight", {shape.feedForward, nEmbd}, true});
        tensors.push_back({n + "ffn_up.weight", {nEmbd, shape.feedForward}, true});
    }

    // Tensor descriptions only; the data is generated while writing.
    ggml_init_params params{ggml_tensor_overhead() * (tensors.size() + 1), nullptr, true};
    ggml_context* ctx = ggml_init(params);
    std::vector<ggml_type> types;
    for (const auto& t : tensors) {
        ggml_type type = t.matrix && shape.quantized ? GGML_TYPE_Q4_0 : GGML_TYPE_F32;
        types.push_back(type);
        ggml_tensor* g = t.ne.size() == 1 ? ggml_new_tensor_1d(ctx, type, t.ne[0])
                                          : ggml_new_tensor_2d(ctx, type, t.ne[0], t.ne[1]);
        ggml_set_name(g, t.name.c_str());
        gguf_add_tensor(gguf, g);
    }

    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file.string());
    gguf_write_to_file_ptr(gguf, out, true);
    const auto dataStart = static_cast<long>(gguf_get_meta_size(gguf));
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        auto id = gguf_find_tensor(gguf, tensors[i].name.c_str());
        std::fseek(out, dataStart + static_cast<long>(gguf_get_tensor_offset(gguf, id)), SEEK_SET);
        writeData(out, tensors[i], types[i], rng);
    }
    // Pad to the alignment, as the format's writer does.
    std::fseek(out, 0, SEEK_END);
    const long alignment = static_cast<long>(gguf_get_alignment(gguf));
    for (long pos = std::ftell(out); pos % alignment != 0; ++pos) std::fputc(0, out);
    std::fclose(out);
    ggml_free(ctx);
    gguf_free(gguf);
}

}  // namespace nelvo::testing
