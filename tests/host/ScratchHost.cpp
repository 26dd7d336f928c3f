/*
 * Prints how the LV2 host's bypass control and the plug-in's own Bypass parameter follow each
 * other; it asserts nothing, so its result is the printed text. It switches first the plug-in's
 * parameter and then the host's control, running a block and settling before it prints the saved
 * and the live values. The final state is then loaded into a second instance.
 */
#include "HostedPlugin.h"
#include <gtest/gtest.h>
using namespace bv3nhost;

static juce::String ourXml (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock m; p.getStateInformation (m);
    auto s = m.toString();
    // 14 is the length of the searched text including its opening quote, so start is the first
    // encoded character.
    auto start = s.indexOf ("StateString> \"") + 14;
    auto end = s.indexOf (start, "\"");
    juce::MemoryBlock b; b.fromBase64Encoding (s.substring (start, end));
    auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    return xml ? xml->toString() : juce::String ("none");
}
// Returns 60 characters from the ID on, enough to show the attributes behind it without parsing
// the XML.
static juce::String valueOf (const juce::String& xml, const juce::String& id)
{
    auto at = xml.indexOf ("id=\"" + id + "\"");
    return xml.substring (at, at + 60);
}

TEST (ScratchHost, Lv2Bypass)
{
    auto loaded = load ("LV2", 48000, 512);
    auto& p = *loaded.instance;
    p.prepareToPlay (48000, 512);
    auto* ct = findParameter (p, "Circuit Type");
    // A choice parameter set by its text, to show in the saved state next to the bypass.
    ct->setValueNotifyingHost (ct->getValueForText ("BV-76"));
    auto* host = p.getBypassParameter();
    auto* ours = findParameter (p, "Bypass");
    std::vector<std::vector<float>> s { std::vector<float> (512), std::vector<float> (512) };
    run (p, s, { 512 }); settle();
    auto x = ourXml (p);
    printf ("circuit %s\nbypass %s host %g ours %g\n", valueOf (x, "circuitType").toRawUTF8(), valueOf (x, "bypass").toRawUTF8(), host->getValue(), ours->getValue());
    ours->setValueNotifyingHost (1.0f);
    run (p, s, { 512 }); settle();
    x = ourXml (p);
    printf ("after ours=1: bypass %s host %g ours %g\n", valueOf (x, "bypass").toRawUTF8(), host->getValue(), ours->getValue());
    host->setValueNotifyingHost (1.0f);
    run (p, s, { 512 }); settle();
    x = ourXml (p);
    printf ("after host=1: bypass %s host %g ours %g\n", valueOf (x, "bypass").toRawUTF8(), host->getValue(), ours->getValue());
    juce::MemoryBlock m; p.getStateInformation (m);
    printf ("%s\n", m.toString().substring (0, 300).toRawUTF8());
    auto second = load ("LV2", 48000, 512);
    auto& q = *second.instance;
    q.prepareToPlay (48000, 512);
    q.setStateInformation (m.getData(), (int) m.getSize());
    // Printed before and after a block, which separates what loading sets at once from what
    // arrives with the audio.
    printf ("loaded: host %g ours %g\n", q.getBypassParameter()->getValue(), findParameter (q, "Bypass")->getValue());
    run (q, s, { 512 }); settle();
    x = ourXml (q);
    printf ("loaded after run: bypass %s host %g ours %g\n", valueOf (x, "bypass").toRawUTF8(), q.getBypassParameter()->getValue(), findParameter (q, "Bypass")->getValue());
}
