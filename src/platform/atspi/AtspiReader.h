#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/AccessibilityReader.h"
#include "runtime/Worker.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;

namespace nelvo {

/// The focused field of any application through AT-SPI 2, used on the accessibility worker only
/// (a `GLibWorker`): every call here may wait on another application.
///
/// The focused element is followed from the bus's focus events, and checked against the active X
/// window's process before use; when they disagree, the element is looked for in the active
/// window of the application with that process alone. Nelvo's own process is never asked
/// (it could not answer while it waits), and an application that let a call time out is left
/// alone for a while, so a frozen application costs one time-out at most.
///
/// Roles are given the logic's names. A password field — the toolkit's password role, or a field
/// that hides what is typed into it — has the secure subrole, and its text is never read. A field
/// that cannot be told from one (an empty GTK 4 entry) has the maybe-secure subrole: it is read no
/// more than a password field, and what is dictated for it is left on the clipboard.
class AtspiReader final : public AccessibilityReader {
  public:
    /// A field that hides what is typed, one that does not, and one that cannot be told apart.
    enum class Secrecy { open, secure, uncertain };
    /// The active X window: its process and window class (see `X11ActiveApplication`).
    struct Window {
        std::optional<long> pid;
        std::string instance;
        std::string windowClass;
        std::optional<std::string> bundleID;
    };
    using ActiveWindow = std::function<std::optional<Window>()>;

    /// Starts following the focus on `worker`.
    AtspiReader(Worker& worker, ActiveWindow activeWindow);
    ~AtspiReader() override;
    AtspiReader(const AtspiReader&) = delete;
    AtspiReader& operator=(const AtspiReader&) = delete;

    bool isAvailable() const { return available_; }

    std::shared_ptr<AccessibleElement> focusedElement() override;
    std::optional<std::string> value(const AccessibleElement& element) override;
    std::optional<std::string> role(const AccessibleElement& element) override;
    std::optional<std::string> subrole(const AccessibleElement& element) override;
    bool isValueSettable(const AccessibleElement& element) override;
    std::optional<std::pair<long, long>> selectedRange(const AccessibleElement& element) override;
    std::optional<std::string> stringForRange(const AccessibleElement& element, long location,
                                              long length) override;
    std::optional<Rect> boundsForRange(const AccessibleElement& element, long location,
                                       long length) override;
    std::optional<std::string> frontmostBundleID() override;
    std::optional<PasteKeys> terminalPaste(const AccessibleElement* focused) override;
    /// The element's own rectangle on screen.
    std::optional<Rect> elementBounds(const AccessibleElement& element);

    /// The keys that paste into a terminal known by its window class or application name; none
    /// for an application that is not a known terminal.
    static std::optional<PasteKeys> knownTerminal(const std::string& name);

  private:
    class Timed;
    void start();
    void focusChanged(AtspiAccessible* source);
    static void onEvent(void* event, void* self);
    std::optional<long> processOf(AtspiAccessible* accessible);
    bool isResponsive(AtspiAccessible* accessible);
    void markUnresponsive(AtspiAccessible* accessible);
    AtspiAccessible* focusedInApplication(long pid);
    std::shared_ptr<AccessibleElement> wrap(AtspiAccessible* accessible);
    /// Whether the field's text must not be read: secure, or perhaps so.
    bool isSecure(const AccessibleElement& element);
    Secrecy secrecy(const AccessibleElement& element);
    static Secrecy judgeSecrecy(AtspiAccessible* accessible);
    static bool isGtk4(AtspiAccessible* accessible);

    Worker& worker_;
    ActiveWindow activeWindow_;
    std::atomic<bool> available_ = false;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* tracked_ = nullptr;  // the last focused element seen
    std::map<std::string, long> pids_;    // by bus name
    std::map<std::string, std::chrono::steady_clock::time_point> unresponsive_;  // until when
};

}  // namespace nelvo
