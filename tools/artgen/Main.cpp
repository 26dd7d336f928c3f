// Writes the program's artwork into a folder at build time.
//   bv3n_artgen <output folder> <regular font> <bold font> <picture file name>...
// The names are the pictures the build embeds; a name no painter makes, or a painter
// whose picture the build does not ask for, fails the run so the two lists stay equal.
#include "ArtPicture.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

std::vector<ArtPicture>& artPictures()
{
    static std::vector<ArtPicture> pictures;
    return pictures;
}

ArtRegistration::ArtRegistration (std::vector<ArtPicture> pictures)
{
    for (auto& picture : pictures)
        artPictures().push_back (std::move (picture));
}

namespace
{
juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.isEmpty())
        return {};
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// A raw table: rows top to bottom, 4 bytes a pixel (red, green, blue, alpha, not premultiplied).
bool writeRawRgba (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream out;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            out.writeByte ((char) c.getRed());
            out.writeByte ((char) c.getGreen());
            out.writeByte ((char) c.getBlue());
            out.writeByte ((char) c.getAlpha());
        }
    return file.replaceWithData (out.getData(), out.getDataSize());
}

bool writePicture (const juce::Image& image, const juce::File& file)
{
    if (file.hasFileExtension ("rgba"))
        return writeRawRgba (image, file);

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    juce::ImageFileFormat* format = &png;
    if (file.hasFileExtension ("jpg;jpeg"))
        format = &jpeg;
    else if (! file.hasFileExtension ("png"))
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && format->writeImageToStream (image, out) && out.getStatus().wasOk();
}

int run (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: bv3n_artgen <output folder> <regular font> <bold font> <picture>...\n";
        return 2;
    }

    const juce::File folder { juce::String (argv[1]) };
    ArtContext context { loadTypeface (juce::File (juce::String (argv[2]))),
                         loadTypeface (juce::File (juce::String (argv[3]))) };
    if (context.regular == nullptr || context.bold == nullptr || ! folder.createDirectory())
    {
        std::cerr << "bv3n_artgen: cannot read the fonts or create " << argv[1] << "\n";
        return 1;
    }

    std::set<juce::String> requested;
    for (int i = 4; i < argc; ++i)
        requested.insert (juce::String (argv[i]));

    std::set<juce::String> made;
    for (const auto& picture : artPictures())
        if (requested.count (picture.fileName) == 0 || ! made.insert (picture.fileName).second)
        {
            std::cerr << "bv3n_artgen: " << picture.fileName << " is not listed once in the build's picture list\n";
            return 1;
        }

    // Painters take turns (they share the typefaces); the pictures are encoded side by
    // side, as encoding the large ones takes most of the run.
    std::mutex paintTurn, report;
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&]
    {
        for (size_t i = next++; i < artPictures().size(); i = next++)
        {
            const auto& picture = artPictures()[i];
            const auto file = folder.getChildFile (picture.fileName);
            juce::Image image;
            juce::String text;
            {
                const std::lock_guard<std::mutex> turn (paintTurn);
                if (picture.text != nullptr)
                    text = picture.text (context);
                else
                    image = picture.paint (context);
            }
            const bool written = picture.text != nullptr ? file.replaceWithText (text, false, false, "\n")
                                                         : image.isValid() && writePicture (image, file);
            if (! written)
            {
                const std::lock_guard<std::mutex> lock (report);
                std::cerr << "bv3n_artgen: cannot write " << picture.fileName << "\n";
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < juce::jlimit (1u, 8u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back (work);
    for (auto& worker : workers)
        worker.join();
    if (failed)
        return 1;

    for (const auto& name : requested)
        if (made.count (name) == 0)
        {
            std::cerr << "bv3n_artgen: no painter makes " << name << "\n";
            return 1;
        }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Drawables are components: give them the message manager they expect.
    juce::MessageManager::getInstance();
    const int result = run (argc, argv);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
