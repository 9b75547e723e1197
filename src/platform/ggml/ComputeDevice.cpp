#include "platform/ggml/ComputeDevice.h"

#include <ggml-backend.h>

#include <cstdlib>
#include <string_view>

namespace nelvo {

std::optional<ComputeDevice> computeDevice() {
    if (const char* choice = std::getenv("NELVO_COMPUTE");
        choice && std::string_view(choice) == "cpu")
        return std::nullopt;
    for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        const auto type = ggml_backend_dev_type(device);
        if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
        const char* name = ggml_backend_dev_name(device);
        const char* description = ggml_backend_dev_description(device);
        return ComputeDevice{name ? name : "GPU", description ? description : ""};
    }
    return std::nullopt;
}

std::string describe(const std::optional<ComputeDevice>& device) {
    if (!device) return "the CPU";
    if (device->description.empty()) return device->name;
    return device->name + " (" + device->description + ")";
}

}  // namespace nelvo
