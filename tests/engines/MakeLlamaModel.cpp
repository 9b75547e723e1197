// Writes a random-weight llama-architecture GGUF model: the test shape, or the shapes of real
// 0.5B and 1.5B instruct models (q4_0) for speed measurements.
//   nelvo_make_llama_model FILE [test|0.5b|1.5b]

#include <cstdio>
#include <string>

#include "engines/LlamaTestModel.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [test|0.5b|1.5b]\n", argv[0]);
        return 2;
    }
    std::string shape = argc > 2 ? argv[2] : "test";
    nelvo::testing::LlamaShape s;
    if (shape == "0.5b")
        s = nelvo::testing::llamaShapeHalfB();
    else if (shape == "1.5b")
        s = nelvo::testing::llamaShapeOneAndHalfB();
    else if (shape != "test") {
        std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
        return 2;
    }
    nelvo::testing::writeLlamaTestModel(argv[1], s);
    return 0;
}
