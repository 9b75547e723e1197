#pragma once

#include <optional>
#include <string>

namespace nelvo {

/// A GPU the engines can run on, through ggml's Vulkan backend.
struct ComputeDevice {
    std::string name;         // ggml's, such as "Vulkan0"
    std::string description;  // the driver's, such as "AMD Radeon RX 6600 (RADV NAVI23)"
};

/// The GPU for the engines: the first one ggml finds (whisper.cpp's GPU device 0), unless
/// NELVO_COMPUTE=cpu keeps them on the CPU. None without a Vulkan driver for a real device: ggml
/// leaves out software devices such as Mesa's lavapipe unless GGML_VK_VISIBLE_DEVICES names them.
std::optional<ComputeDevice> computeDevice();

/// For the log: "Vulkan0 (AMD Radeon RX 6600 (RADV NAVI23))", or "the CPU" for none.
std::string describe(const std::optional<ComputeDevice>& device);

}  // namespace nelvo
