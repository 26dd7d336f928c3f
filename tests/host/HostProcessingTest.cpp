// Audio through the built plug-ins, as hosts run them: every sample rate and block
// size a host may choose, the layouts each format offers, latency and re-preparation.
#include "HostedPlugin.h"
#include "UserBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace bv3nhost;

// Quieter than this is silence: it rounds to zero in 24-bit audio.
constexpr float silentLevel = 1.0f / (1 << 24);

// Accepts zero and normal numbers, so NaN, infinities and subnormals all count as unclean. A tail
// that decays into values such as 1.0e-40 fails here, even though it is far too quiet to hear.
bool isCleanSample (float x)
{
    const int kind = std::fpclassify (x);
    return kind == FP_ZERO || kind == FP_NORMAL;
}

// The weights 0.7 and 0.3 add up to 1, so no sample exceeds the amplitude. A fixed seed gives the
// same noise on every run, and channels given different seeds share the tone but not the noise.
std::vector<float> noiseAndTone (int length, double rate, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)
                                       + 0.3f * noise (rng));
    return out;
}

// A 1 kHz tone that starts at phase zero, so its first sample is 0 and it sets in without a jump.
std::vector<float> sine (int length, double rate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
    return out;
}

// The main set serves input and output alike, and the sidechain takes the same set when it is on.
struct Layout
{
    const char* name;
    juce::AudioChannelSet main;
    bool sidechain;
};

// Starts from the plug-in's current layout and replaces just the buses under test. It runs before
// prepareToPlay, so that preparation sees the final channel counts.
void applyLayout (juce::AudioPluginInstance& plugin, const Layout& layout)
{
    auto buses = plugin.getBusesLayout();
    buses.inputBuses.getReference (0) = layout.main;
    buses.outputBuses.getReference (0) = layout.main;
    if (buses.inputBuses.size() > 1)
        buses.inputBuses.getReference (1) = layout.sidechain ? layout.main : juce::AudioChannelSet::disabled();
    ASSERT_TRUE (plugin.setBusesLayout (buses)) << layout.name;
}

// Three compressing slots, the last two in a parallel section, keyed by the sidechain.
void compressHard (juce::AudioPluginInstance& plugin)
{
    setPlain (plugin, "Chain Size", 3.0f);
    // Slots 2 and 3 get different lanes, which makes them the parallel pair.
    setPlain (plugin, "Branch Lane 2", 1.0f);
    setPlain (plugin, "Branch Lane 3", 2.0f);
    // The first slot's parameters carry no number: "Threshold", then "Threshold 2" and "Threshold
    // 3".
    for (const auto* slot : { "", " 2", " 3" })
    {
        setPlain (plugin, juce::String ("Threshold") + slot, -40.0f);
        setPlain (plugin, juce::String ("SC External") + slot, 1.0f);
    }
}

// Position of the largest magnitude, refined by a parabola through it and its neighbours.
double measuredDelay (const std::vector<float>& out)
{
    // The strict comparison keeps the earliest of equal peaks, and magnitudes let an inverted
    // impulse count as well.
    int peak = 0;
    for (int i = 1; i < (int) out.size(); ++i)
        if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) peak]))
            peak = i;

    // A peak at either end lacks a neighbour to fit through, so its whole index is returned. Empty
    // output also leaves here, as 0.
    if (peak == 0 || peak + 1 >= (int) out.size())
        return peak;

    const double a = std::abs (out[(size_t) peak - 1]), b = std::abs (out[(size_t) peak]), c = std::abs (out[(size_t) peak + 1]);
    // With a = 0.5, b = 1 and c = 0.7 the curve is -0.8 and the shift 0.5 * -0.2 / -0.8 = 0.125,
    // towards the larger neighbour. Three equal values give a curve of 0, and the test below then
    // avoids the division.
    const double curve = a - 2.0 * b + c;
    return curve < 0.0 ? peak + 0.5 * (a - c) / curve : peak;
}

// LV2 ports are fixed: stereo with the sidechain connected.
struct HostedLayout
{
    const char* format;
    Layout layout;
};

// HostProcessingMatrix takes an index into this table as its parameter, so a new row also needs a
// wider Range where the suite is instantiated.
const HostedLayout hostedLayouts[] = {
    { "VST3", { "mono", juce::AudioChannelSet::mono(), false } },
    { "VST3", { "stereo", juce::AudioChannelSet::stereo(), false } },
    { "VST3", { "stereo with sidechain", juce::AudioChannelSet::stereo(), true } },
    { "LV2", { "stereo with sidechain", juce::AudioChannelSet::stereo(), true } },
};

// The parameter is the format name that load() takes.
class HostProcessing : public PluginTest<::testing::TestWithParam<std::string>> {};
class HostProcessingMatrix : public PluginTest<::testing::TestWithParam<int>> {};
} // namespace

// Plays a short loud signal followed by a second of zeros through each combination of rate and
// block pattern, then judges the whole output for clean samples and its end for silence.
TEST_P (HostProcessingMatrix, OutputIsCleanAndSilenceFollowsSilence)
{
    const auto& [format, layout] = hostedLayouts[GetParam()];
    // No size exceeds the 1024 given to prepareToPlay. The varying pattern repeats after 2381
    // samples and puts blocks of 1 and 3 samples between large ones.
    const std::vector<int> blockPatterns[] = { { 1 }, { 64 }, { 1024 }, { 1024, 3, 512, 1, 777, 64 } };

    for (const double rate : { 44100.0, 192000.0 })
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, first block of " + juce::String (pattern.front())
                          + (pattern.size() > 1 ? ", varying" : ""));
            // A fresh instance for each combination, so that no filter or envelope state carries
            // over from the one before.
            auto loaded = load (format, rate, 1024);
            ASSERT_NE (loaded.instance, nullptr);
            auto& plugin = *loaded.instance;
            applyLayout (plugin, layout);
            plugin.prepareToPlay (rate, 1024);
            compressHard (plugin);

            // At 44100 Hz this is 4410 samples of signal and 44100 of silence, 48510 in all.
            const int signalLength = (int) (0.1 * rate);
            const int total = signalLength + (int) (1.0 * rate);
            std::vector<std::vector<float>> inputs;
            // The total includes the sidechain: stereo with a stereo sidechain makes four
            // channels, with seeds 1 to 4.
            for (unsigned ch = 0; ch < (unsigned) plugin.getTotalNumInputChannels(); ++ch)
            {
                auto signal = noiseAndTone (signalLength, rate, 0.5f, ch + 1);
                signal.resize ((size_t) total, 0.0f);
                inputs.push_back (std::move (signal));
            }

            const auto out = run (plugin, inputs, pattern);
            ASSERT_EQ (out.size(), (size_t) layout.main.size());

            int unclean = 0;
            float residual = 0.0f;
            for (const auto& channel : out)
                for (int i = 0; i < total; ++i)
                {
                    // Counted here and checked once after the loop, which gives one failure
                    // instead of one for each bad sample. The count is also what catches NaN,
                    // since std::max below keeps the old residual when compared with it.
                    unclean += isCleanSample (channel[(size_t) i]) ? 0 : 1;
                    // Just the last tenth of a second is measured, which leaves the tail 0.9
                    // seconds to die away after the signal ends.
                    if (i >= total - (int) (0.1 * rate))
                        residual = std::max (residual, std::abs (channel[(size_t) i]));
                }

            EXPECT_EQ (unclean, 0);
            EXPECT_LT (residual, silentLevel) << "after the tail";
            plugin.releaseResources();
        }
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostProcessingMatrix, ::testing::Range (0, 4),
                          [] (const auto& info)
                          {
                              const auto& hosted = hostedLayouts[info.param];
                              // GoogleTest allows no spaces in these names: the third row becomes
                              // "VST3_stereo_with_sidechain".
                              return (juce::String (hosted.format) + "_" + hosted.layout.name).replace (" ", "_").toStdString();
                          });

// Compares where an impulse really comes out with what the plug-in tells its host, first with the
// chain as loaded and then with a parallel section that changes the latency while the plug-in is
// prepared.
TEST_P (HostProcessing, ImpulseDelayMatchesTheReportedLatency)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const bool section : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz" + (section ? ", parallel section" : ""));
            auto loaded = load (GetParam(), rate, 512);
            ASSERT_NE (loaded.instance, nullptr);
            auto& plugin = *loaded.instance;
            plugin.prepareToPlay (rate, 512);

            // A VST3 host hears of the latency through its message thread, an LV2 host
            // reads it from a port after a block has run.
            const std::vector<std::vector<float>> silence { std::vector<float> (512), std::vector<float> (512) };
            run (plugin, silence, { 512 });
            settle();
            // Also the baseline for noticing the change below, which is why it is read before any
            // parameter is touched.
            const int oneSlot = plugin.getLatencySamples();
            ASSERT_GT (oneSlot, 0);

            if (section)
            {
                // Slots 2 and 3 share lane 1 while slot 4 is alone on lane 2, so the two lanes
                // hold different numbers of slots.
                setPlain (plugin, "Chain Size", 4.0f);
                setPlain (plugin, "Branch Lane 2", 1.0f);
                setPlain (plugin, "Branch Lane 3", 1.0f);
                setPlain (plugin, "Branch Lane 4", 2.0f);

                // The routing reaches the plug-in with the audio; the new latency comes
                // back once the plug-in's message thread has handled it.
                for (int tries = 0; tries < 100 && plugin.getLatencySamples() == oneSlot; ++tries)
                {
                    // Each try takes at least 150 ms in settle(), so the wait gives up after about
                    // 15 seconds.
                    run (plugin, silence, { 512 });
                    settle();
                }
                ASSERT_NE (plugin.getLatencySamples(), oneSlot) << "the host never learnt the new latency";
            }

            const int latency = plugin.getLatencySamples();
            // The extra 2048 samples leave room for a peak that comes later than reported, so that
            // a wrong latency is measured rather than cut off.
            std::vector<float> impulse ((size_t) (latency + 2048), 0.0f);
            // 60 dB below full scale, and ten times quieter than the tone the next test expects
            // back unchanged.
            impulse[0] = 1.0e-3f;
            const auto out = run (plugin, { impulse, impulse }, { 512 });
            // The reported latency is a whole number while the measured peak may lie between two
            // samples, so rounding alone can account for half a sample.
            EXPECT_NEAR (measuredDelay (out[0]), latency, 0.5);
            EXPECT_NEAR (measuredDelay (out[1]), latency, 0.5);
            plugin.releaseResources();
        }
}

TEST_P (HostProcessing, PreparedAgainAtAnotherRateStartsCleanAtTheNewLatency)
{
    // The release flag tells a host that calls releaseResources between the two preparations from
    // one that simply prepares again.
    struct Sequence { double firstRate; int firstBlock; double secondRate; int secondBlock; bool release; };
    const Sequence sequences[] = { { 44100.0, 512, 96000.0, 64, true }, { 96000.0, 1024, 48000.0, 32, false } };

    for (const auto& s : sequences)
    {
        SCOPED_TRACE (juce::String (s.firstRate) + " Hz to " + juce::String (s.secondRate) + " Hz"
                      + (s.release ? ", released between" : ""));
        auto loaded = load (GetParam(), s.firstRate, s.firstBlock);
        ASSERT_NE (loaded.instance, nullptr);
        auto& plugin = *loaded.instance;

        plugin.prepareToPlay (s.firstRate, s.firstBlock);
        // Loud enough, and at 0.2 seconds long enough, to fill delays and envelopes with something
        // that would show up if it survived the second preparation.
        const auto loud = noiseAndTone ((int) (0.2 * s.firstRate), s.firstRate, 0.9f, 1);
        run (plugin, { loud, loud }, { s.firstBlock });
        const int firstLatency = plugin.getLatencySamples();

        if (s.release)
            plugin.releaseResources();

        plugin.prepareToPlay (s.secondRate, s.secondBlock);

        // A quiet tone comes out unchanged, exactly the new latency late, and nothing
        // of the loud run comes before it. The latency is read after the run, when
        // both formats have told their hosts.
        const float amplitude = 0.01f;
        const auto in = sine ((int) (0.1 * s.secondRate), s.secondRate, amplitude);
        const auto out = run (plugin, { in, in }, { s.secondBlock });
        settle();
        const int latency = plugin.getLatencySamples();
        ASSERT_GT (latency, 0);
        // Without a difference between the two latencies, one left over from the first rate would
        // pass unnoticed.
        ASSERT_NE (latency, firstLatency) << "the oversampling filters' delay depends on the rate";

        // With a latency of 60, samples 0 to 59 must be silent and sample 60 must equal in[0]. The
        // tolerance is 0.01 * 1.0e-4 = 1.0e-6, tight enough to catch a fractional delay as well as
        // remains of the loud run.
        for (int i = 0; i < (int) in.size(); ++i)
        {
            const float expected = i >= latency ? in[(size_t) (i - latency)] : 0.0f;
            ASSERT_NEAR (out[0][(size_t) i], expected, amplitude * 1.0e-4f) << "sample " << i;
        }
        plugin.releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostProcessing, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });
