// The preset library and browser with 5,000 presets: listing both folders (warm cache) with 1 KB and with
// 10 MB of sound blobs a file, one filter change (search text and two tags) through shown and
// rebuildList, and painting the visible rows of the list. Budgets: 500 ms for the listing, the same
// within 10 % whatever the blob size; 30 ms for the rebuild; a quarter of the 33 ms refresh period for the
// paint. The fixture is made in a temporary folder when a benchmark first needs it and removed at exit.

#include "core/PluginProcessor.h"
#include "making/Resynthesiser.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"
#include "presets/WickPresetLibrary.h"
#include "ui/look/WickLook.h"
#include "ui/presets/WickPresetBrowser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include <unistd.h>

namespace
{
constexpr int kPresets = 5000;
constexpr double kRate = 48000.0;
constexpr size_t kSmallBlobs = 1024;
constexpr size_t kLargeBlobs = size_t(10) << 20;

// A real preset's XML: the envelope of a processor holding a sound MAKE made from one second of a
// harmonic tone.
const juce::XmlElement& realPresetXml()
{
    static const auto xml = []
    {
        const int n = (int) kRate;
        juce::AudioBuffer<float> tone(2, n);
        for (int i = 0; i < n; ++i)
        {
            double x = 0.0;
            for (int h = 1; h <= 8; ++h)
                x += std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * h * i / kRate) / h;
            tone.setSample(0, i, (float) (0.2 * x));
            tone.setSample(1, i, (float) (0.19 * x));
        }
        juce::String message;
        const auto made = sw::Resynthesiser::make(tone, kRate, nullptr, message, nullptr, 3, -1.0, nullptr);

        SorrelwickProcessor processor;
        if (made != nullptr)
        {
            juce::XmlElement holder("Holder");
            sw::BlobMap blobs;
            sw::soundarchive::store(*made, holder, blobs);
            const juce::ScopedLock hold(processor.mutex);
            processor.storedSound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
        }
        processor.presetAuthor = "Osmarind";
        processor.presetNotes = "A bench preset: hold a chord and let it breathe.";
        sw::BlobMap ignored;
        return std::unique_ptr<juce::XmlElement>(processor.buildEnvelope(false, ignored));
    }();
    return *xml;
}

// One folder tree of 5,000 user presets whose blobs total `blobBytes` a file; names, tags and favourite
// marks vary so that searches and filters keep some and drop others.
class Fixture
{
public:
    explicit Fixture(size_t blobBytes)
    {
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("swpresetbench" + juce::String((juce::int64) blobBytes), {});
        data = root.getChildFile("data");
        use();
        const auto folder = sw::WickPresetLibrary::folder();
        folder.createDirectory();

        const auto& base = realPresetXml();
        const auto& groups = sw::WickPresetLibrary::tagGroups();
        juce::StringArray vocabulary;
        for (const auto& g : groups)
            vocabulary.addArray(g.tags);
        static const char* const words[] = {"Pad", "Glass", "Low", "Bell", "Drift", "Warm", "Dust", "Choir"};

        juce::Random random(34);
        for (int i = 0; i < kPresets; ++i)
        {
            juce::XmlElement xml(base);
            const auto name = juce::String(words[i % 8]) + " " + words[(i / 8) % 8] + " " + juce::String(i);
            juce::StringArray tags;
            for (int t = 0; t < 4; ++t)
                tags.add(vocabulary[random.nextInt(vocabulary.size())]);
            xml.setAttribute("name", name);
            xml.setAttribute("tags", sw::WickPresetLibrary::cleanTags(tags).joinIntoString(","));
            xml.setAttribute("favourite", i % 7 == 0 ? 1 : 0);
            writeWithBlobs(folder.getChildFile(name + ".swpreset"), xml, blobBytes);
        }
        sw::WickPresetLibrary::list(); // the warm cache
    }

    ~Fixture() { root.deleteRecursively(); }

    // Points the library at this fixture (and at a factory folder that does not exist).
    void use() const
    {
        ::setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_DATA_DIRS", root.getChildFile("none").getFullPathName().toRawUTF8(), 1);
    }

private:
    // A container with one blob of `bytes` zeros. Large blobs are written as a sparse tail: the same bytes
    // on reading, without 50 GB on the disk.
    static void writeWithBlobs(const juce::File& file, const juce::XmlElement& xml, size_t bytes)
    {
        sw::BlobMap blobs;
        blobs["sound"].setSize(bytes <= kSmallBlobs ? bytes : 0, true);
        juce::MemoryOutputStream out;
        sw::presetfile::write(out, xml, blobs);
        if (bytes <= kSmallBlobs)
        {
            file.replaceWithData(out.getData(), out.getDataSize());
            return;
        }
        // The record of an empty blob ends in its 8-byte length; write the real length and extend.
        juce::MemoryBlock head(out.getData(), out.getDataSize());
        const auto length = (juce::uint64) bytes;
        head.copyFrom(&length, (int) head.getSize() - (int) sizeof(length), sizeof(length));
        file.replaceWithData(head.getData(), head.getSize());
        ::truncate(file.getFullPathName().toRawUTF8(), (off_t) (head.getSize() + bytes));
    }

    juce::File root, data;
};

Fixture& fixture(size_t blobBytes)
{
    static std::map<size_t, std::unique_ptr<Fixture>> made;
    auto& f = made[blobBytes];
    if (f == nullptr)
        f = std::make_unique<Fixture>(blobBytes);
    f->use();
    return *f;
}
} // namespace

static void BM_PresetList(benchmark::State& state)
{
    fixture((size_t) state.range(0));
    for (auto _ : state)
    {
        auto entries = sw::WickPresetLibrary::list();
        if (entries.size() != (size_t) kPresets)
            state.SkipWithError("the fixture did not list");
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["presets"] = kPresets;
}
BENCHMARK(BM_PresetList)
    ->Arg((int64_t) kSmallBlobs)
    ->Arg((int64_t) kLargeBlobs)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A browser over the fixture with the search text "pad" and the tags PAD and WARM.
static void BM_PresetShownAndRebuild(benchmark::State& state)
{
    fixture(kSmallBlobs);
    sw::WickLook look;
    sw::WickPresetBrowser browser(look);
    browser.setBounds(0, 0, 1280, 1080);
    sw::WickPresetBrowser::filters() = {{"PAD", "WARM"}, false, 0};
    browser.searchField.setText("pad", false);
    for (auto _ : state)
    {
        browser.rebuildList(true);
        benchmark::DoNotOptimize(browser.rows.data());
    }
    state.counters["rows"] = (double) browser.rows.size();
    sw::WickPresetBrowser::filters() = {};
}
BENCHMARK(BM_PresetShownAndRebuild)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The list body of all 5,000 rows painted through the viewport's visible area, scrolled half way.
static void BM_PresetListBodyPaint(benchmark::State& state)
{
    fixture(kSmallBlobs);
    sw::WickLook look;
    sw::WickPresetBrowser browser(look);
    browser.setBounds(0, 0, 1280, 1080);
    browser.rebuildList(false);
    auto& view = browser.listView;
    view.setViewPosition(0, browser.listBody.getHeight() / 2);
    const auto visible = view.getViewArea();
    juce::Image image(juce::Image::ARGB, visible.getWidth(), visible.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.setOrigin(-visible.getPosition());
        g.reduceClipRegion(visible);
        browser.listBody.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
    state.counters["rows"] = (double) browser.rows.size();
}
BENCHMARK(BM_PresetListBodyPaint)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
