/*
 * Drives CVolumeControl through both of its ways to set a volume, without sound hardware. The
 * constructor's last argument picks the way: with true the control opens a Session through the
 * installed maker, with false it works on the scripted mixer cards. Attaching looks the name up in
 * Devices, binds what it finds and sets the slider's range and position. After that ApplySlider
 * carries a position to the volume, and a callback or a mixer notification carries an outside
 * change back to the slider.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/VolumeControl.h"
#include "audio/tests/ScriptedMixer.h"

namespace {

using audio_test::ScriptedMixer;

struct Slider : IVolumeSlider
{
    // The start values are ones a finished binding does not leave behind: after attaching,
    // position and maximum are 0 or more, so a -1 shows that the control never reached the slider.
    bool enabled = true;
    int minimum = -1, maximum = -1, position = -1;
    void Enable(bool on) override { enabled = on; }
    void SetRange(int lo, int hi) override
    {
        minimum = lo;
        maximum = hi;
    }
    void SetPos(int p) override { position = p; }
    int GetPos() override { return position; }
};

// Output devices "Speakers" (0) and "Headset" (1); unknown names fall back to the first.
struct Devices : IAudioDeviceLookup
{
    bool none = false;
    bool preferred = false;
    // The name goes in and out. "Gone" comes back as "Speakers" with id 0, which lets a caller
    // notice the fallback by comparing names; with none set the name is emptied and the id is -1.
    int GetDeviceId(int, std::string& name) override
    {
        if (none) {
            name.clear();
            return -1;
        }
        if (name == "Headset") {
            return 1;
        }
        if (name != "Speakers") {
            name = "Speakers";
        }
        return 0;
    }
    // Both outputs are filled even when the result is false, so a caller has to go by the result
    // and not by whether a name arrived.
    bool GetPreferredOutputDevice(uint32_t& id, std::string& name) override
    {
        id = 1;
        name = "Headset";
        return preferred;
    }
};

// The session volume of the device the maker opened last.
struct Session : CAudioImplementer
{
    // Static because the control obtains its object through Make and the test never holds it. The
    // values therefore outlast each Session and carry over to the next one.
    static inline std::string device;
    static inline float volume = 0.5f;
    static inline void* user = nullptr;
    static inline VolumeCallback callback = nullptr;
    bool IsReady() const override { return true; }
    bool SetMasterVolume(float level) override
    {
        volume = level;
        return true;
    }
    bool GetMasterVolume(float& level) override
    {
        level = volume;
        return true;
    }
    bool GetMute(bool& muted) override
    {
        muted = false;
        return true;
    }
    static CAudioImplementer* Make(int, const char* name, void* u, VolumeCallback c)
    {
        device = name;
        user = u;
        callback = c;
        return new Session;
    }
};

TEST(VolumeControl, SessionVolumeOnNewerWindows)
{
    SetAudioImplementerMaker(&Session::Make);
    ScriptedMixer mixers;
    Devices devices;
    Slider slider;
    {
        CVolumeControl control(mixers, devices, true);
        control.SetSlider(0, &slider);
        // 0.999 * 100 is 99.9 and the slider shows 99, so the position is cut off and not rounded.
        Session::volume = 0.999f;
        control.AttachToDevice("Gone since");
        EXPECT_EQ("Speakers", Session::device); // the default output device
        EXPECT_EQ(99, slider.position);
        EXPECT_EQ(100, slider.maximum);
        slider.position = 100;
        control.ApplySlider(&slider);
        EXPECT_FLOAT_EQ(1.0f, Session::volume);
        Session::callback(Session::user, 0.25f, false); // changed outside the program
        EXPECT_EQ(25, slider.position);

        // The lookup now finds nothing, and the preferred output device takes its place as long as
        // one is reported. Once that is refused too, the slider drops to 0 and is disabled.
        devices.none = true;
        devices.preferred = true;
        control.AttachToDevice("Anything");
        EXPECT_EQ("Headset", Session::device);
        devices.preferred = false;
        control.AttachToDevice("Anything");
        EXPECT_EQ(0, slider.position);
        EXPECT_FALSE(slider.enabled);
    }
    // Checked after the block has closed, so it covers the control's destructor as well: the
    // session way makes no mixer call at all.
    EXPECT_EQ(0, mixers.calls);
    // The maker outlives this test's objects, so it is taken out again to keep Session from
    // serving later tests.
    SetAudioImplementerMaker(nullptr);
}

TEST(VolumeControl, MixerVolumeBeforeVista)
{
    ScriptedMixer mixers;
    mixers.cards[0] = {"Speakers ",
                       {{{1, kLineDstSpeakers, "Out", {{10, kControlVolume, "Master", {32750}}}}, {}}}};
    mixers.cards[1] = {"Headset", {{{1, kLineDstSpeakers, "Out", {{20, kControlMute, "Mute", {0}}}}, {}}}};
    Devices devices;
    Slider slider;
    CVolumeControl control(mixers, devices, false);
    control.SetSlider(0, &slider);
    control.AttachToDevice("Speakers"); // the mixer's name is compared trimmed
    EXPECT_TRUE(slider.enabled);
    // One slider step is 655 mixer units: 32750 / 655 = 50. Going back, position 100 writes 100 *
    // 655 = 65500, so the slider's top stays 35 units under 65535.
    EXPECT_EQ(50, slider.position);
    EXPECT_EQ(100, slider.maximum); // 65535 / 655
    slider.position = 100;
    control.ApplySlider(&slider);
    EXPECT_EQ(65500u, mixers.Value(10));
    // The value is changed behind the control's back. The notification names only the control, so
    // the new position 6550 / 655 = 10 has to come from reading the mixer again.
    mixers.Control(10)->values[0] = 6550;
    control.OnMixerControlChange(1, 10);
    EXPECT_EQ(10, slider.position);

    // A speakers line without a volume of its own: range 0..99 on control 0.
    control.AttachToDevice("Headset");
    EXPECT_TRUE(slider.enabled);
    EXPECT_EQ(99, slider.maximum);
    EXPECT_EQ(0u, control.ControlId());

    // No device at all: slider at 0, disabled; a control without a slider does nothing.
    devices.none = true;
    control.AttachToDevice("Headset");
    EXPECT_EQ(0, slider.position);
    EXPECT_FALSE(slider.enabled);
    CVolumeControl bare(mixers, devices, false);
    bare.AttachToDevice("Speakers");
    bare.ApplySlider(nullptr);
}

// Before Vista what the binding finds amiss is traced, and the names it
// found stay readable (the slider's tip shows them).
TEST(VolumeControl, MixerBindingTracesWhatIsAmissAndKeepsTheNames)
{
    ScriptedMixer mixers;
    mixers.cards[0] = {"Speakers ",
                       {{{1, kLineDstSpeakers, "Out", {{10, kControlVolume, "Master", {32750}}}}, {}}}};
    mixers.cards[1] = {"Headset X",
                       {{{1, kLineDstSpeakers, "Out", {{20, kControlVolume, "Master", {0}}}}, {}}}};
    struct Case
    {
        const char* device;
        bool noDevice;
        std::vector<std::string> traces;
        bool bound;
    };
    const Case cases[] = {
        {"Speakers", false, {}, true},
        {"Gone", false, {"ChangeMixer: Preferred device Gone not present"}, true},
        {"Headset",
         false,
         {"The mixername of device 1 was not correct. Devicename:Headset mixername:Headset X"},
         false},
        {"Headset",
         true,
         {"ChangeMixer: Preferred device Headset not present", "ChangeMixer: default device not found"},
         false},
    };
    for (const Case& c : cases) {
        Devices devices;
        devices.none = c.noDevice;
        Slider slider;
        // The trace lambda, the lookup and the slider are all used by reference, so they are
        // declared before the control and outlive it.
        std::vector<std::string> traces;
        CVolumeControl control(mixers, devices, false);
        control.SetTrace([&](const std::string& line) { traces.push_back(line); });
        control.SetSlider(0, &slider);
        control.AttachToDevice(c.device);
        EXPECT_EQ(c.traces, traces) << c.device;
        // Card 1's volume is 0, so position 50 can only come from card 0, also for "Gone", which
        // the lookup turns into "Speakers".
        EXPECT_EQ(c.bound, slider.enabled && slider.position == 50) << c.device;
        if (c.bound) {
            EXPECT_EQ("Speakers ", control.MixerName());
            EXPECT_EQ("Out - Master (Speakers)", control.Description()) << "the mixer's name trimmed";
        }
    }
}

} // namespace
