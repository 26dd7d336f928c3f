#pragma once

#include "presets/PresetLibrary.h"
#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bv3ntest
{
// A processor with its preset library over an empty presets folder in the test home;
// alerts are collected instead of shown.
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeFolder();
        processor = std::make_unique<FerrowCompressorProcessor>();
        library = std::make_unique<PresetLibrary> (*processor);
        library->onError = [this] (const juce::String& title, const juce::String& message)
        { alerts.add (title + ": " + message); };
        library->onPresetChanged = [this] { ++presetChanges; };
    }

    void TearDown() override
    {
        library.reset();
        processor.reset();
        removeFolder();
    }

    // The framework's own removal takes sockets for folders and leaves them behind.
    static void removeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder().getFullPathName().toStdString(), ignored);
    }

    static juce::File folder() { return presetsFolder(); }

    static juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto file = folder().getChildFile (name);
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (text))
            throw std::runtime_error ("cannot write " + name.toStdString());
        return file;
    }

    juce::RangedAudioParameter& param (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

    float plain (const juce::String& id) const
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

    // An edit as the user makes it: one gesture, one undo step.
    void edit (const juce::String& id, float plainValue) const
    {
        auto& p = param (id);
        setParameterWithGesture (&p, p.convertTo0to1 (plainValue));
    }

    int indexOf (const juce::String& name) const
    {
        for (int i = 0; i < library->entries.size(); ++i)
            if (library->entries.getReference (i).name == name)
                return i;
        throw std::runtime_error (("no preset " + name).toStdString());
    }

    void apply (const char* utf8Name) { library->applyPreset (indexOf (juce::String::fromUTF8 (utf8Name))); }

    std::vector<float> values() const { return processor->captureParameterValues(); }

    std::unique_ptr<FerrowCompressorProcessor> processor;
    std::unique_ptr<PresetLibrary> library;
    juce::StringArray alerts;
    int presetChanges = 0;
};

// The index of the first library entry with a gain-reduction zone; -1 when none has one.
inline int firstEntryWithZone (const PresetLibrary& library)
{
    for (int i = 0; i < library.entries.size(); ++i)
        if (library.entries.getReference (i).grHi > 0.0f)
            return i;
    return -1;
}
} // namespace bv3ntest
