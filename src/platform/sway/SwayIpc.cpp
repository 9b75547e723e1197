#include "platform/sway/SwayIpc.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nelvo::sway {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};

// Reads exactly `size` bytes; false on a time-out or a closed socket.
bool readExactly(int fd, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string sessionSocket() {
    const char* fromSession = std::getenv("SWAYSOCK");
    return fromSession ? fromSession : "";
}

int connectTo(const std::string& path, bool probe) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (probe ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        !(probe && errno == EAGAIN)) {
        ::close(fd);
        return -1;
    }
    timeval timeout{0, kReplyTimeoutMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool sendMessage(int fd, std::uint32_t type, const std::string& payload) {
    std::string bytes(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    bytes += payload;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Message> readMessage(int fd) {
    char header[14];
    if (!readExactly(fd, header, sizeof header) || std::memcmp(header, kMagic, 6) != 0)
        return std::nullopt;
    Message m;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&m.type, header + 10, 4);
    if (length > (64u << 20)) return std::nullopt;
    m.payload.resize(length);
    if (!readExactly(fd, m.payload.data(), length)) return std::nullopt;
    return m;
}

Wakeup::Wakeup() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    ::close(fd);
}

void Wakeup::poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

}  // namespace nelvo::sway
