/*
 * Builds one processor and checks what a host can ask of it before preparation: identity, MIDI and
 * program answers, the bypass parameter and the default buses. The sidechain bus exists but starts
 * disabled, so two input buses still total two input channels.
 */
#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorBasics, IdentityAndHostQueries)
{
    FerrowCompressorProcessor processor;
    EXPECT_EQ (processor.getName(), "BV-3N");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.hasEditor());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));

    EXPECT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
}
