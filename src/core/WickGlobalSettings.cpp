#include "core/WickGlobalSettings.h"

#include "engine/LoopEngine.h"
#include "platform/SettingsLocation.h"

#include <mutex>

namespace sw
{
namespace
{
    // Another process holding the settings lock longer than this is skipped rather than waited for: a
    // stalled process must not freeze an editor or a plug-in's construction.
    constexpr int kLockWaitMs = 250;

    constexpr int kDefaultWindowScale = 0;
    constexpr int kDefaultBendRange = 2;
    constexpr int kDefaultMpeBendRange = 48;
    constexpr int kDefaultMaxVoices = 16;

    // Holds the inter-process lock when it could be taken in time; the work goes ahead either way.
    class BoundedLock
    {
    public:
        explicit BoundedLock(juce::InterProcessLock& l) : lock(l), held(l.enter(kLockWaitMs)) {}
        ~BoundedLock()
        {
            if (held)
                lock.exit();
        }

    private:
        juce::InterProcessLock& lock;
        const bool held;

        JUCE_DECLARE_NON_COPYABLE(BoundedLock)
    };

    juce::PropertiesFile::Options fileOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Sorrelwick";
        options.filenameSuffix = "settings";
        options.folderName = "Osmarind";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = -1; // written only by save()
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr; // the settings lock is taken by hand, with a bounded wait
        return options;
    }

    // Where instance() builds its object: the user's settings file unless a test pointed it elsewhere first.
    struct InstanceFile
    {
        std::mutex mutex;
        juce::File redirected;
        bool taken = false;
    };

    InstanceFile& instanceFile()
    {
        static InstanceFile location;
        return location;
    }

    juce::File takeInstanceFile()
    {
        auto& location = instanceFile();
        const std::lock_guard<std::mutex> hold(location.mutex);
        location.taken = true;
        return location.redirected != juce::File() ? location.redirected : platform::settingsFile();
    }
} // namespace

WickGlobalSettings& WickGlobalSettings::instance()
{
    static WickGlobalSettings settings(takeInstanceFile(), juce::SystemStats::getNumCpus());
    return settings;
}

bool WickGlobalSettings::pointInstanceAt(const juce::File& file)
{
    auto& location = instanceFile();
    const std::lock_guard<std::mutex> hold(location.mutex);
    if (location.taken)
        return false;
    location.redirected = file;
    return true;
}

WickGlobalSettings::WickGlobalSettings(const juce::File& settingsFile, int processors)
    : lock(platform::settingsLockName()), logicalProcessors(juce::jmax(1, processors))
{
    if (settingsFile == juce::File())
    {
        readValues(juce::PropertySet(false), processors);
        return;
    }

    file = std::make_unique<juce::PropertiesFile>(settingsFile, fileOptions());
    {
        // The first read above took no lock; this one sees the file as another process finished it.
        const BoundedLock hold(lock);
        file->reload();
    }
    readValues(*file, processors);
}

WickGlobalSettings::~WickGlobalSettings() = default;

void WickGlobalSettings::readValues(const juce::PropertySet& stored, int logicalProcessors)
{
    const int cpus = juce::jmax(1, logicalProcessors);
    const int cores = stored.getIntValue("makeCores", cpus >= 3 ? cpus - 1 : 1);
    makeCores.store(cores < 1 ? 1 : juce::jmin(cores, cpus));

    windowScale.store(juce::jlimit(0, kMaxWindowScale, stored.getIntValue("windowScale", kDefaultWindowScale)));
    bendRange.store(juce::jlimit(0, kMaxBendRange, stored.getIntValue("bendRange", kDefaultBendRange)));
    mpeBendRange.store(juce::jlimit(0, kMaxBendRange, stored.getIntValue("mpeBendRange", kDefaultMpeBendRange)));
    tooltips.store(stored.getIntValue("tooltips", 1) != 0);
    maxVoices.store(juce::jlimit(1, LoopEngine::kMaxVoices, stored.getIntValue("maxVoices", kDefaultMaxVoices)));
}

void WickGlobalSettings::save(const char* key, int value)
{
    if (file == nullptr)
        return;

    const BoundedLock hold(lock);
    file->reload();

    const juce::String keyName(key);
    const juce::String text(value);
    if (keyName.isNotEmpty() && file->getValue(keyName) != text)
        file->setValue(keyName, text);

    // Written even when nothing changed: a save also restores a file that was deleted or cut short meanwhile.
    file->save();
}
} // namespace sw
