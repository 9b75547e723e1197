#pragma once

#include <filesystem>
#include <string>

namespace nelvo::testing {

/// The dimensions of a llama-architecture model; the defaults make a tiny random one for tests.
struct LlamaShape {
    int embedding = 64;
    int layers = 1;
    int heads = 2;
    int kvHeads = 1;
    int feedForward = 128;
    int vocabulary = 0;      // 0: just the test tokenizer's own pieces
    bool quantized = false;  // q4_0 matrices instead of f32
    std::string languages;   // "general.languages", comma-separated; empty leaves it out
    /// A GGUF file whose tokenizer and chat template to copy (llama.cpp's vocabulary-only files);
    /// empty for the test tokenizer. Its vocabulary size then wins over `vocabulary`.
    std::filesystem::path tokenizer;
};

/// The shape of a real 0.5B or 1.5B instruct model (Qwen2.5's dimensions), with q4_0 weights.
LlamaShape llamaShapeHalfB();
LlamaShape llamaShapeOneAndHalfB();

/// Writes a GGUF file with random weights and a ChatML chat template. The tokenizer holds the
/// special tokens, the 256 byte tokens, "▁" and the printable ASCII and Spanish letters, so every
/// text tokenises; answers are nonsense unless a grammar constrains them. The data is generated
/// tensor by tensor, so even the real shapes are written without holding them in memory.
void writeLlamaTestModel(const std::filesystem::path& file, const LlamaShape& shape = {},
                         unsigned seed = 11);

}  // namespace nelvo::testing
