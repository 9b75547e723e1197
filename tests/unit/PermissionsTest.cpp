#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Permissions.h"
#include "fakes/CapturingLogSink.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Block = Permissions::Block;

struct Trust final : AccessibilityTrust {
    bool isTrusted() override { return trusted; }
    bool request() override {
        ++requests;
        trusted = grantsOnRequest;
        return trusted;
    }
    bool trusted = false, grantsOnRequest = true;
    int requests = 0;
};

struct Microphone final : MicrophoneAccess {
    State state() override { return current; }
    void logMicrophoneMode() override {}
    State current = State::authorized;
};

TEST(Permissions, BlockByCase) {
    EXPECT_EQ(Permissions::block(true, true), (Block{true, true, "granted", std::nullopt, {}}));
    EXPECT_EQ(
        Permissions::block(true, false),
        (Block{true, false, std::nullopt, std::nullopt, {"Allow microphone", "Check again"}}));
    auto missing = Permissions::block(false, true);
    EXPECT_EQ(missing.buttons,
              (std::vector<std::string>{"Open Accessibility settings", "Check again"}));
    EXPECT_EQ(missing.advice,
              "Nelvo reads the keyboard and text fields through the accessibility bus. "
              "Turn it on below, then check again.");
    EXPECT_EQ(Permissions::block(false, false).buttons,
              (std::vector<std::string>{"Allow microphone", "Open Accessibility settings",
                                        "Check again"}));
}

TEST(Permissions, WhatTheSessionLacksIsNamedWithItsStepsAndIsNeverReadAsGranted) {
    const std::vector<std::string> steps = {"The trigger key: step one.", "Typing: step two."};
    auto busOn = Permissions::block(true, true, steps);
    EXPECT_EQ(busOn.readOut, std::nullopt);
    EXPECT_EQ(busOn.advice, "The trigger key: step one.\nTyping: step two.");
    EXPECT_EQ(busOn.buttons, (std::vector<std::string>{"Check again"}));
    auto busOff = Permissions::block(false, false, steps);
    EXPECT_EQ(busOff.advice,
              "Nelvo reads the keyboard and text fields through the accessibility bus. "
              "Turn it on below, then check again.\nThe trigger key: step one.\nTyping: step two.");
    EXPECT_EQ(busOff.buttons,
              (std::vector<std::string>{"Allow microphone", "Open Accessibility settings",
                                        "Check again"}));
}

TEST(Permissions, RequestsAndTheirLogLines) {
    testing::CapturedLog log;
    Trust trust;
    Microphone microphone;
    Permissions permissions(trust, microphone);
    EXPECT_TRUE(permissions.requestAccessibilityIfNeeded());
    EXPECT_EQ(trust.requests, 1);
    EXPECT_TRUE(permissions.requestAccessibilityIfNeeded());
    EXPECT_EQ(trust.requests, 1);  // already trusted: not asked again
    microphone.current = MicrophoneAccess::State::denied;
    EXPECT_FALSE(permissions.requestMicrophone());
    EXPECT_THAT(
        log.texts(),
        ElementsAre("accessibility trusted = true", "accessibility trusted = true",
                    "mic: status before request = denied — must be enabled in System Settings",
                    "mic: status after request = denied — must be enabled in System Settings"));
    EXPECT_EQ(Permissions::stateText(MicrophoneAccess::State::unknown), "unknown");
    EXPECT_EQ(Permissions::fnSystemAction(), 0);
}

}  // namespace
}  // namespace nelvo
