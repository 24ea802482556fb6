#pragma once

#include "core/EditorView.h"
#include "engine/EngineSettings.h"
#include "engine/ModRoutes.h"
#include "engine/VoiceSnapshot.h"
#include "ui/editor/AdviceNote.h"
#include "ui/look/MakeProgressKey.h"
#include "ui/look/OutputMeter.h"
#include "ui/look/Palette.h"
#include "ui/look/TightPicture.h"
#include "ui/look/WickKnob.h"
#include "ui/look/WickLook.h"
#include "ui/look/WickThreeWaySwitch.h"
#include "ui/panels/ColourPanel.h"
#include "ui/panels/ShapePanel.h"
#include "ui/panels/WickLfoWaveKey.h"
#include "ui/panels/WickModOverlay.h"
#include "ui/panels/WickModSummary.h"
#include "ui/presets/WickPresetBrowser.h"
#include "ui/views/MadeLanesView.h"
#include "ui/views/MadeRingView.h"
#include "ui/views/SnippetBar.h"
#include "ui/views/SnippetWaveView.h"
#include "ui/views/SpectrumLandscapeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SorrelwickProcessor;

// The main editor: a fixed 1280 x 1080 surface that the host window scales. It builds and wires every
// child once, in its constructor; later changes come from the 30 Hz refresh and the handlers. Message
// thread only.
class SorrelwickEditor : public juce::Component,
                         public juce::FileDragAndDropTarget,
                         public juce::TooltipClient,
                         private juce::Timer
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1080;
    static constexpr int kNumKnobs = 30;
    static constexpr int kNumLfos = 3;
    static constexpr int kNumSources = 5;
    // The MADE stage without a sound, and while a new sound is made or loaded (the old one is gone by then).
    static constexpr const char* kMadeEmptyText =
        "Choose a snippet and press MAKE: the sound it makes is drawn here as you play it.";
    static constexpr const char* kMadeBusyText = "The new sound is drawn here as you play it, as soon as it is ready.";
    static constexpr const char* kBusyDetail = "The keys play the new sound as soon as it is ready.";

    explicit SorrelwickEditor(SorrelwickProcessor& processor);
    ~SorrelwickEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Filled by the host window: rescales the open window to the given factor.
    std::function<void(float)> onWindowScale;

    // The header title's font: the display face from `data` when it yields a typeface with a family
    // name, else the look's caps title font at 22 with wide spacing.
    static juce::Font makeTitleFont(const DesignSystem& look, const void* data, size_t size);

    //==============================================================================
    // One LFO's controls; only the group shown is visible.
    struct LfoControls
    {
        std::unique_ptr<sw::WickLfoWaveKey> waveKey;
        std::unique_ptr<sw::WickKnob> rateKnob, smoothKnob, fadeKnob;
        juce::TextButton divisionKey{"1/4"};
        juce::TextButton retrigKey{"RETRIG"};
        juce::TextButton syncKey{"SYNC"};
    };

    // A stem key and the source name it selects.
    struct SourceKey
    {
        juce::String id;
        juce::TextButton key;
    };

    // The paint-only cog key at the top right; it opens the settings panel.
    class GearKey : public juce::Button
    {
    public:
        GearKey() : juce::Button("COLOURS") {}
        void paintButton(juce::Graphics& g, bool over, bool down) override;
    };

    // Decorations over the stage and the deck's top edge. They draw only and never take the mouse.
    class StageGlass : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;

    private:
        // The sheen and glare depend on the size alone: kept as a picture per size and physical scale.
        static void paintSheen(juce::Graphics& g, float w, float h);
        sw::look::TightPicture picture;
        juce::Rectangle<int> pictureBounds;
    };
    class StagePlate : public juce::Component
    {
    public:
        explicit StagePlate(SorrelwickEditor& owner) : editor(owner) {}
        void paint(juce::Graphics& g) override;

    private:
        SorrelwickEditor& editor;
    };
    // The clickable source line naming the loaded file, over the text the editor paints there: a click
    // opens the recording dialog. Draws nothing.
    class SourceNameKey : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        std::function<void(bool shift)> onClick;
        void mouseUp(const juce::MouseEvent& e) override;
    };
    class DeckCurve : public juce::Component
    {
    public:
        explicit DeckCurve(SorrelwickEditor& owner) : editor(owner) {}
        void paint(juce::Graphics& g) override;

    private:
        SorrelwickEditor& editor;
    };

    //==============================================================================
    // Shared with the refresh and the handlers.

    // Shows LFO group `n` (the caller clamps it to 0..2) and stores the choice in the processor.
    void showLfo(int n);
    // The LFO groups from the settings snapshot: wave, RETRIG, SYNC, RATE or division, the division name.
    void refreshLfos();
    // The tooltip window exists exactly while the per-user tooltip setting is on.
    void applyTooltips();
    void refreshFromProcessor(bool force);
    // What the snippet handlers need instead of a whole refresh: one copy of the processor's fields, then
    // the snippets and selection to the views and the bar, the stage's handle and lead, the keys, the
    // caption and the readout. The recording and the views' summaries and analyses stay as they are.
    void syncSnippets();
    void refreshStageCaption();
    void showStageView();
    // One 30 Hz tick: the VOICES box, the tooltip setting, then the refresh.
    void tick();

    // The knob of a parameter id; null when no knob of the deck has it.
    sw::WickKnob* knobFor(juce::StringRef parameterId) const;

    //==============================================================================
    // Handlers, each bound once to its control in the constructor.

    void stageKeyClicked(int stage);
    void viewKeyClicked(int view);
    void openColourPanel(); // the settings panel (EditorSettings.cpp)
    void sourceKeyClicked(const juce::String& id);
    void separateClicked();
    void playAllClicked();
    void playSnippetClicked();
    void reverseClicked();
    void normaliseClicked();
    void openShapePanel(); // SHAPE key: relights it, then opens the panel
    void methodKeyClicked(int method);
    void makeClicked();
    void snapClicked();
    void autoClicked();
    void rootStepClicked(int step);
    void stepPreset(int step);
    void openPresetBrowser(bool saveMode);
    void saveClicked();
    void initClicked();

    void snippetChanged(double start, double end, sw::SnippetWaveView& view);
    void reloadRecording();
    void attackEndChanged(double seconds);
    void attackEndAuto();
    void viewPickedSnippet(int index);
    void newSnippetBegin();
    void newSnippetCancel();
    void removeSnippet(int index);
    void addModeChanged(bool on);
    void removeCurrentSnippet();
    void barPickedSnippet(int index);
    void snippetOrderChanged(std::vector<int> order);
    void samePitchChanged(bool on);

    void filterOnClicked();
    void filterTypeClicked(int type);
    void slopeClicked(int slope);
    void movementSyncClicked();
    void evenClicked();
    void bpmBoxShown();
    void bpmTyped();
    void voicesBoxShown();
    void voicesTyped();

    // Movement knobs: readouts (empty: the parameter's own text) and typed entry (a plain value).
    juce::String movementReadout(bool syncKnob, bool second) const;
    juce::String movementEditText(bool syncKnob) const;
    std::optional<float> parseMovement(juce::StringRef parameterId, double typed);
    void syncAltClicked(bool even);

    // Modulation (EditorModulation.cpp): the overlay of a knob's routes below (or above) its knob; the
    // badge's mute toggle, which mutes every route of `target` unless all of them are muted, then
    // unmutes them, and raises the matrix version either way; the hover summary, never while an
    // overlay is open. The knob of `target` they are placed at; for MOVEMENT the visible sync knob.
    void openModOverlay(int target);
    void badgeClicked(int target);
    void showModSummary(int target, bool show);
    sw::WickKnob* modAnchor(int target) const;

    void lfoWaveChosen(int group, int wave);
    juce::String lfoFadeReadout(int group) const;
    juce::String lfoFadeEditText(int group) const;
    std::optional<float> parseLfoFade(int group, double typed);
    void lfoDivisionClicked(int group);
    void lfoRetrigClicked(int group);
    void lfoSyncClicked(int group);

    // Route counts, mute state and live offsets onto the knobs of the modulation targets.
    void refreshModulation();

    //==============================================================================
    // Frame, refresh and readout (EditorFrame.cpp, EditorRefresh.cpp, EditorReadout.cpp).

    void applyColours();
    // The drop itself, with Shift's state read when the files arrived: loads the first file; on success
    // drops the sound, resets the controls unless `keepControls`, and stores the file name's root. A
    // file of a kind no registered format reads is refused with one sentence naming the kinds read.
    void loadDropped(const juce::StringArray& files, bool keepControls);

    // Wildcards of every file kind the registered formats read ("*.wav", ...), no duplicates.
    juce::StringArray recordingPatterns() const;
    // Whether the file's name is of a kind the registered formats read (ignoring case).
    bool readableKind(const juce::File& file) const;

    // The recording dialog, behind a seam: given the folder to start in and the wildcards (joined by
    // ";"), it hands `chosen` the file picked, or an empty File when cancelled, at any later time. Empty
    // (the default): JUCE's asynchronous chooser in `fileChooser`, the desktop's own dialog where the
    // system has one. Tests put one here that hands a file without a dialog.
    using RecordingDialog = std::function<void(const juce::File& startFolder, const juce::String& patterns,
                                               std::function<void(const juce::File&)> chosen)>;
    RecordingDialog recordingDialog;
    // A click on the empty stage: reloads the stored sound's recording when one is offered, else opens
    // the recording dialog.
    void emptyStageClicked();
    // Opens the recording dialog; the chosen file goes through the drop's own path with `keepControls`
    // (Shift held at the click).
    void chooseRecording(bool keepControls);
    // The dialog's result: a cancelled dialog (empty File) changes nothing.
    void recordingChosen(const juce::File& file, bool keepControls);
    // Where the dialog starts: the loaded recording's folder, else the stored sound's recording's, else
    // the home folder.
    juce::File recordingFolder() const;
    // The empty stage's text, tooltip and cursor on the four recording views; `reloadName` is the stored
    // sound's recording when a click reloads it, else empty.
    void showEmptyStageText(const juce::String& reloadName);
    void showSource(const juce::String& id);
    void placeSourceLines();
    void refreshStage();
    void pushSnippets();
    // The close-up window of the SNIPPET stage's wave view around its selection.
    void showCloseUp();
    void updateButtons();
    void refreshResynthesis();
    void showAdvice(std::shared_ptr<const sw::LoopSet> sound, bool note0, bool note1);
    juce::String stageCaption() const;
    juce::String snippetsSignature() const;
    juce::String bpmText() const;
    juce::String snippetText() const;
    // Draws the cached deck image with its top-left at (-point.x, 430 - point.y); renders it first when
    // there is none for this layout and the context's physical scale (clamped to 1..4).
    void drawDeck(juce::Graphics& g, juce::Point<int> point);
    // Step 1 of the timer tick: follows the filter's cutoff, resonance, on state and type.
    void tickFilterView();
    // The filter curve's points (cutoff inserted between its samples) for the present filter view.
    std::vector<juce::Point<float>> filterCurvePoints() const;
    // The text of MIDI note n (clamped to 0..127): 60 "C3", 0 "C-2".
    static juce::String noteText(int n);
    // The glass detail for a sound and settings (see refreshResynthesis). busy: a MAKE runs or a stored
    // sound is being rebuilt, so having no sound is no reason to ask for MAKE.
    static juce::String detailSentence(const sw::LoopSet* sound, const sw::EngineSettings& s, bool busy = false);
    // The root the voices use: the file-name root under AUTO, else the measured pitch under AUTO, else
    // "rootNote".
    static int rootInUse(const sw::LoopSet* sound, const sw::EngineSettings& s);

    struct FilterView
    {
        float log2Cutoff = 10.0f, resonance = 0.0f, onAmount = 0.0f;
        int type = 0;
        bool steep = false, ready = false;
    };
    FilterView filterView;

    sw::EditorView view; // the processor's fields as copied by the latest refresh
    std::shared_ptr<const sw::SourceSet> shownSources;
    bool recordingChanged = true;
    juce::String shownSource;
    bool separationRunning = false;
    juce::String separationText;
    bool separationTextIsError = false;
    juce::String modelStatus, installMessage;
    int statusTicks = 0;
    juce::File installedModel; // the Models folder's newest model as last listed (refreshModelStatus)
    std::array<float, 2> meterLevels{};
    int limitHold = 0;
    bool limitLit = false;
    juce::String stageCaptionText, snippetsSig;
    juce::String readoutText; // snippetText() as the snippet handlers last had it drawn
    int shapedGeneration = -1;
    // Compared by owner: holding the weak reference keeps the set's control block, so a new set can
    // never pass for the one the preview was taken from, whatever address it gets.
    std::weak_ptr<const sw::SourceSet> shapedSources;
    juce::String shapedSource;
    sw::VoiceSnapshot voiceCopy;
    int sourceLineShift = 0;
    // The SOURCE card's texts: the description under the play keys, then the load or separation
    // message, which keeps to the lines that fit above the card's bottom edge (editor points).
    static constexpr float kSourceTextX = 34.0f, kSourceTextWidth = 360.0f, kSourceTextHeight = 12.5f;
    static constexpr float kSourceLineStep = 18.0f, kSourceCardBottom = 742.0f, kSourceCardInset = 8.0f;
    static constexpr int kSourceMessageMaxLines = 6;
    float sourceTextTop() const;
    float sourceMessageTop() const;
    // How many lines of the message fit below `top` (at least one).
    static int sourceMessageLines(float top);
    // At `point` (editor points) over the SOURCE card's message when it was cut: the whole message.
    juce::String sourceMessageTipAt(juce::Point<float> point) const;
    juce::String getTooltip() override;
    juce::String glassHeadline;
    bool glassHeadlineWarning = false;
    juce::String glassDetail;
    bool wasMaking = false;
    juce::String movementText, reloadPath;
    std::weak_ptr<const sw::LoopSet> advisedSound;
    std::unique_ptr<sw::AdviceNote> adviceNote;
    int deckRenders = 0; // times the deck image was rendered (tests and benchmarks)
    // The stage's and the strip's grounds, rendered with the deck (same layout and scale).
    juce::Image stageGround, stripGround, glassUnder, glassOver, deckOpaque;
    float groundScale = 0.0f;
    juce::Image::PixelFormat groundFormat = juce::Image::UnknownFormat;
    bool stripCaptionsKept = false; // the strip's captions are part of its ground picture
    void paintStripCaptions(juce::Graphics& g) const;
    // Snippet bar state as last applied.
    struct BarState
    {
        std::vector<int> order;
        int selected = -1;
        bool addMode = false, canAdd = false, removeEnabled = false, samePitch = false, samePitchEnabled = false;
        bool operator==(const BarState&) const = default;
    };
    BarState barState;
    bool barStateValid = false;
    std::vector<sw::mod::Route> routeCopy;
    // What the editor last handed each wave view (source, snippet), so a settled refresh repaints nothing.
    struct WaveCache
    {
        double bpm = -1.0;
        int beats = -1, unit = -1;
        bool analysed = false;
        double attack = -1.0, steadyFrom = -1.0, steadyTo = -1.0;
        double attackEnd = -2.0;
        bool byHand = false;
        double leadStart = -1.0, leadEnd = -1.0;
        bool playing = false;
        double playhead = -1.0;
    };
    std::array<WaveCache, 2> waveCaches;
    // Voice marks as last handed to the source views.
    std::vector<sw::SnippetWaveView::VoiceMark> voiceMarks;

    // Recording, snippet, deck and LFO controls: what the handlers above share.

    // The made sound's movement cycle as it plays now, for the movement knobs.
    struct MovementReadout
    {
        bool moving = false;     // the chosen method moves with at least 2 movement frames
        bool synced = false;     // movement SYNC is on
        double ownSeconds = 0.0; // the method's own cycle
        double seconds = 0.0;    // the cycle as played now
        juce::String secondsText, lengthText;
    };
    MovementReadout movementReadout() const;
    // The kLengths row nearest the sound's own movement cycle; 4 (1 BAR) without a moving sound.
    int ownSyncLength() const;
    // The snippet views, bar and keys after a change of the snippets or the selection.
    void afterSnippets();
    // Menu results (0 or less: dismissed). Static so that a result arriving after the editor is gone
    // is dropped by its safe pointer.
    static void normaliseChosen(juce::Component::SafePointer<SorrelwickEditor> editor, int result);
    static void lfoDivisionChosen(juce::Component::SafePointer<SorrelwickEditor> editor, int group, int result);
    juce::PopupMenu normaliseMenu() const;
    juce::PopupMenu lfoDivisionMenu(int group) const;
    // One host gesture on the parameter `id` with its plain value; a missing id is skipped.
    void writeParameter(juce::StringRef id, float plainValue);

    int snippetBeforeAdd = 0; // the selected snippet when a new-snippet drag began

    // Presets (EditorPresets.cpp): what the browser's hooks do. Loads a preset (a failure becomes the
    // status sentence); saves the sound as a preset and returns the sentence to show, empty on success;
    // fills the save form from the preset details and enters save mode; the current preset file; whether
    // a made sound is stored.
    void loadPresetFile(const juce::File& file);
    juce::String savePreset(const juce::String& name, const juce::String& author, const juce::String& notes,
                            const juce::StringArray& tags);
    void startPresetSave();
    juce::File currentPresetFile() const;
    bool hasSoundToSave() const;

    // SHAPE panel (EditorShape.cpp)
    // Lights the SHAPE key (no notification) when at least one shape process is on.
    void relightShapeKey();
    // The panel's info line from the lead snippet, the preview's pitch and the NORM choice.
    juce::String shapeInfoText() const;
    // The panel's close message: closes an open panel (the processor stops the preview), then for DONE
    // with a change starts MAKE unless one runs.
    void shapePanelClosed(bool done, bool changed);

    //==============================================================================
    // Children, in declaration order (also their construction order).

    juce::Image deckImage;
    float deckImageScale = 0.0f;

private:
    SorrelwickProcessor& processor;

public:
    sw::WickLook look;
    juce::Image logo;
    juce::Font titleFont{14.0f};

    sw::SnippetWaveView sourceWave{look}, snippetWave{look};
    sw::SpectrumLandscapeView sourceLandscape{look}, snippetLandscape{look};
    sw::MadeLanesView madeLanes{look};
    sw::MadeRingView madeRing{look};

    std::array<juce::TextButton, 3> stageKeys;
    std::array<juce::TextButton, 2> viewKeys;
    GearKey gearKey;

    StageGlass stageGlass;
    StagePlate stagePlate{*this};
    DeckCurve deckCurveLayer{*this};

    std::unique_ptr<sw::ColourPanel> colourPanel;
    std::unique_ptr<sw::ShapePanel> shapePanel;
    std::unique_ptr<sw::WickPresetBrowser> presetBrowser;
    std::unique_ptr<sw::WickModOverlay> modOverlay;
    std::unique_ptr<sw::WickModSummary> modSummary;
    std::unique_ptr<juce::FileChooser> fileChooser;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    int shownStage = -1;
    bool shownView3d = false;
    bool addMode = false;
    int auditionKind = 0; // which key started the audition: 0 none, 1 P. ALL, 2 P. SNIP
    int makeHoldOff = 0;
    bool dragHover = false;
    bool dragReadable = true; // the dragged file is of a kind the formats read (the overlay's answer)

    std::array<SourceKey, kNumSources> sourceKeys;
    juce::TextButton separateKey{"SEPARATE"}, playAllKey{"P. ALL"}, playSnippetKey{"P. SNIP"}, reverseKey{"REV"},
        normaliseKey{"NORM"}, shapeKey{"SHAPE"};
    sw::SnippetBar snippetBar{look};
    double separationProgress = 0.0;
    juce::ProgressBar separationBar{separationProgress};
    SourceNameKey sourceNameKey;

    std::array<juce::TextButton, 4> methodKeys;
    sw::MakeProgressKey makeKey{"MAKE"};
    juce::TextButton snapKey{"SNAP"}, autoKey{"AUTO"}, rootDownKey{"-"}, rootUpKey{"+"}, rootKey{"C4"};

    // The deck's knobs in creation order (the rows of kKnobRows in PluginEditor.cpp).
    std::array<std::unique_ptr<sw::WickKnob>, kNumKnobs> knobs;

    juce::TextButton filterOnKey{"ON"};
    std::array<juce::TextButton, 4> filterTypeKeys;
    std::array<juce::TextButton, 2> slopeKeys;
    std::unique_ptr<sw::WickThreeWaySwitch> keyTrackSwitch;
    juce::TextButton syncKey{"SYNC"}, evenKey{"EVEN"};

    std::array<LfoControls, kNumLfos> lfoControls;
    std::array<juce::TextButton, kNumLfos> lfoTabKeys;

    juce::Label tempoCaption, bpmBox, voicesBox;

    juce::TextButton presetPrevKey{"<"}, presetNameKey{"Untitled"}, presetNextKey{">"}, saveKey{"SAVE"},
        initKey{"INIT"};

    // Indexed by modulation target; null where no knob has the target's parameter.
    std::array<sw::WickKnob*, kNumKnobs> modKnobs{};

    sw::OutputMeter outputMeter{look};

    juce::String loadMessage;
    bool loadMessageIsError = false;

    //==============================================================================
    // Settings panel, theme colours and stem-model installation (EditorSettings.cpp).

    std::unique_ptr<juce::FileChooser> modelChooser; // the last INSTALL MODEL dialog, kept until the next
    // Part of the refresh (forced, while separating, else every 30th call): with the settings panel open,
    // INSTALL MODEL's enabled state and the model sentence (`installMessage` holds the last failure).
    void refreshModelStatus(bool listFolder);
    // What decides the settings panel's size keys: the usable area of the screen the window is on, what
    // the windows around it add, and the scale it shows.
    struct SizeRoom
    {
        juce::Rectangle<int> usable;
        juce::Point<int> extra;
        float scale = 1.0f;
        bool operator==(const SizeRoom& o) const { return usable == o.usable && extra == o.extra && scale == o.scale; }
    };
    SizeRoom sizeRoom() const;
    // The usable area of the screen the window is on; unset: the display's, as the system reports it.
    // A test hands it a screen of its own.
    std::function<juce::Rectangle<int>()> usableScreen;
    SizeRoom panelRoom; // as the open settings panel's size keys were last decided
    // With the settings panel open (once a second, with the model line): syncs the panel when the window
    // moved to another screen, the windows around it changed or the host gave it another scale.
    void followSizeRoom();
    // INSTALL MODEL: opens the file dialog, whose result goes to installChosenFile.
    void chooseModelFile();
    // The dialog's result: a cancelled dialog (empty path) changes nothing; otherwise the file is handed
    // to the processor's installation, whose reply lands in installMessage.
    void installChosenFile(const juce::File& file);

private:
    void timerCallback() override;

    // Construction steps, in the constructor's order.
    void setupStageViews();
    void setupStageKeys();
    void setupKeys();
    void setupKnobs();
    void setupDeckKeys();
    void setupLfos();
    void setupModulation();

    void closeModOverlay();
    void setVoicesText();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickEditor)
};
