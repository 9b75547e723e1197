// A person's keyboard for the vm test's dictation: a uinput keyboard that presses and releases keys
// on command, so that the compositor and Nelvo both see it as a real one.
//   nelvo_vm_keyboard FIFO DONE     prints "ready NODE", then takes lines "ID down|up|tap CODE"
//                                    or "ID hold CODE MILLISECONDS" (Linux key codes) from FIFO and
//                                    writes ID to DONE after each (a hold: once the key is down).
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void emit(int fd, int code, int value) {
    input_event events[2]{};
    events[0].type = EV_KEY;
    events[0].code = static_cast<std::uint16_t>(code);
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    if (::write(fd, events, sizeof events) != static_cast<ssize_t>(sizeof events)) {
        std::perror("write /dev/uinput");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nelvo_vm_keyboard FIFO DONE\n";
        return 2;
    }
    const int fd = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("/dev/uinput");
        return 1;
    }
    ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd, UI_SET_EVBIT, EV_SYN);
    for (int k = KEY_ESC; k <= KEY_MICMUTE; ++k) ::ioctl(fd, UI_SET_KEYBIT, k);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x4321;
    std::strcpy(setup.name, "vm person keyboard");
    if (::ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ::ioctl(fd, UI_DEV_CREATE) < 0) {
        std::perror("uinput keyboard");
        return 1;
    }
    char sysname[64] = {};
    ::ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname);
    std::string node;
    for (int attempt = 0; attempt < 500 && node.empty(); ++attempt) {
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(
                 std::string("/sys/devices/virtual/input/") + sysname, error)) {
            if (e.path().filename().string().rfind("event", 0) == 0) {
                node = "/dev/input/" + e.path().filename().string();
            }
        }
        if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << "ready " << node << std::endl;
    while (true) {
        std::ifstream commands(argv[1]);
        std::string line;
        while (std::getline(commands, line)) {
            std::istringstream words(line);
            std::string id, action;
            int code = 0;
            if (!(words >> id >> action >> code)) continue;
            if (action == "down" || action == "tap" || action == "hold") emit(fd, code, 1);
            if (action == "hold") {
                int milliseconds = 0;
                words >> milliseconds;
                std::ofstream(argv[2]) << id;
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                emit(fd, code, 0);
                continue;
            }
            if (action == "up" || action == "tap") emit(fd, code, 0);
            std::ofstream(argv[2]) << id;
        }
    }
}
