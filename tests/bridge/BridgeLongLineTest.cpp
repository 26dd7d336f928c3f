#include "bridge/BridgeLineFraming.h"
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
using bv3ntest::FakeController;

// A line as long as the framer takes, an escaped pair and then letters, is read on the
// bridge thread; an instance closed meanwhile waits for that read, so it must be short.
TEST (BridgeLongLine, ClosingWhileAnEscapedLineIsReadReturnsPromptly)
{
    FakeController controller;
    auto processor = std::make_unique<FerrowCompressorProcessor>();
    processor->bridge->port = controller.port();
    processor->bridge->start();
    ASSERT_TRUE (controller.waitFor ("state", 10000).has_value());

    std::string line = R"({"t": "label", "label": "\ud83d\ude00)";
    line.append (BridgeLineFramer::maxBytes - line.size() - 3, 'A');
    line += "\"}\n";
    ASSERT_TRUE (controller.sendRaw (line));
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // the bridge takes the line in

    const auto started = FakeController::nowMs();
    processor.reset();
    EXPECT_LT (FakeController::nowMs() - started, 2500.0);
}
} // namespace
