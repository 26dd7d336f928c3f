#pragma once

#include "support/FakeController.h"
#include "support/JsonKeys.h"
#include "support/UiHarness.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace bv3ntest
{
// Sends one request from the controller and runs the message thread until the reply of
// that type arrives. The bound only ends a wait that would never end: a sanitizer
// build on a busy machine takes minutes over the largest strips.
inline std::optional<FakeController::Line> askFor (FakeController& controller, const juce::String& json,
                                                   const juce::String& replyType, int timeoutMs = 240000)
{
    if (! controller.sendRaw ((json + "\n").toStdString()))
        return std::nullopt;

    const auto end = FakeController::nowMs() + timeoutMs;
    while (FakeController::nowMs() < end)
    {
        if (auto line = controller.waitFor (replyType, 1))
            return line;
        pumpMessages (5);
    }
    return std::nullopt;
}

// A picture of a reply: the format its bytes carry and the decoded image.
struct Picture
{
    juce::String format; // "png", "jpeg" or empty when neither
    int width = 0;
    int height = 0;
    juce::Image image;
};

inline Picture decodePicture (const juce::var& text)
{
    Picture picture;
    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, text.toString()) || bytes.getDataSize() < 4)
        return picture;

    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        picture.format = "png";
    else if (b[0] == 0xFF && b[1] == 0xD8)
        picture.format = "jpeg";

    const auto decoded = FakeController::decodeImage (text.toString());
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.image = decoded.image;
    return picture;
}
} // namespace bv3ntest
