/*
 * Checks how the device settings turn into XML-like text and back. A CDeviceConfiguration works on
 * a device table that the caller owns and on a microphone table of its own; Save writes both as
 * one string and Load fills both from one. The tests go through this by round trips, by
 * hand-written texts whose version, order or form varies, and by CConfiguredMicTimings, which
 * stores and looks up timings by plain string name. Each round trip loads into a second, empty
 * configuration, so what is found there can only come from the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/DeviceConfiguration.h"

namespace {

// The version must have a one-digit high part: character 0 is the high number and everything from
// index 2 the low one, so "5.13" gives 5 and 13. The Version element comes first because the
// loader passes over a MicSpecific that stands before it.
std::string File(const char* version, const std::string& mics, const std::string& devices)
{
    return std::string("<Version><VersionHigh>") + version[0] + "</VersionHigh><VersionLow>" + (version + 2) +
           "</VersionLow></Version>\r\n<MicSpecific>" + mics + "</MicSpecific>\r\n<DeviceSpecific>" +
           devices + "</DeviceSpecific>\r\n";
}

// The key reads "Mic_8000" once _x005f_ is turned back into an underscore. Fractions are stored as
// whole numbers of 10^-12, so -5000000000000 loads as -5.0.
const std::string kOneMic = "<Mic_x005f_8000><StepSize>199992170000000000</StepSize><TimeLine1>-5000000000000"
                            "</TimeLine1><TimeLine2>7000000000000</TimeLine2></Mic_x005f_8000>";
// Only fCorrection is scaled here (1000150000000 is 1.00015); the gain, the frame count and the
// flag are plain integers. The key decodes to "A-B[8000]", which the lookups below ask for.
const std::string kOneDevice =
    "<A_x002d_B_x005b_8000_x005d_><SpeakerMicCorrection><MicGain>30000</MicGain>"
    "<fCorrection>1000150000000</fCorrection><iFrames>750</iFrames>"
    "<bBoostEnabled>1</bBoostEnabled></SpeakerMicCorrection></A_x002d_B_x005b_8000_x005d_>";

TEST(DeviceConfiguration, KeysWithAnyBytesRoundTrip)
{
    // Entries inserted after the configuration is built still reach Save, since it uses this table
    // and no copy; hence the table is declared first and outlives it.
    CDeviceTable devices;
    CDeviceConfiguration config(devices);
    // Windows numbers devices of the same name "2- ...": names may begin with a digit.
    const CString key("2- Speakers (USB Audio)-Microphone (USB Audio)[16000]");
    TSpeakerMicCorrection value;
    value.fCorrection = 0.99987654321;
    value.iFrames = 1500;
    value.MicGain = 41000;
    value.bBoostEnabled = 1;
    devices.Insert(key, value);
    TMicTiming timing{199992.17f, -3.5f, 12.25f};
    config.Microphones().Insert(CString("Microphone (USB Audio)_16000"), timing);

    // The version matters to the reload: a text marked 5.13 would lose its device entry, while
    // 6.10 keeps it.
    const std::string text = config.Save(6, 10);
    EXPECT_NE(std::string::npos,
              text.find("<2_x002d__x0020_Speakers_x0020__x0028_USB_x0020_Audio_x0029__x002d_"
                        "Microphone_x0020__x0028_USB_x0020_Audio_x0029__x005b_16000_x005d_>"));
    // 199992.17 in 10^-12 units; the float holds 199992.171875.
    EXPECT_NE(std::string::npos, text.find("<StepSize>199992171875000000</StepSize>"));

    CDeviceTable loadedDevices;
    CDeviceConfiguration loaded(loadedDevices);
    loaded.Load(text);
    EXPECT_EQ(6, loaded.VersionHigh());
    EXPECT_EQ(10, loaded.VersionLow());
    TSpeakerMicCorrection back;
    ASSERT_TRUE(loadedDevices.Lookup(key, back));
    EXPECT_NEAR(value.fCorrection, back.fCorrection, 1e-12);
    EXPECT_EQ(1500, back.iFrames);
    EXPECT_EQ(41000, back.MicGain);
    EXPECT_EQ(1, back.bBoostEnabled);
    TMicTiming timingBack;
    ASSERT_TRUE(loaded.Microphones().Lookup(CString("Microphone (USB Audio)_16000"), timingBack));
    EXPECT_FLOAT_EQ(199992.17f, timingBack.StepSize);
    EXPECT_FLOAT_EQ(-3.5f, timingBack.TimeLine1);
    EXPECT_FLOAT_EQ(12.25f, timingBack.TimeLine2);
}

// Device values are kept for 4.20 and 6.10 but dropped for 5.13 and for a missing version, so a
// simple minimum version would not describe the rule. Microphone timings load from the 5.13 text
// and from the one without a version.
TEST(DeviceConfiguration, VersionsAndElementOrder)
{
    // Elements are read forward in a fixed order: with TimeLine1 ahead of StepSize, TimeLine1
    // stays 0 while the later TimeLine2 still loads as 2. The malformed text is cut at 200
    // characters, inside the TimeLine2 number; StepSize and TimeLine1 are complete by then, yet no
    // record may be stored.
    const struct
    {
        const char* what;
        std::string text;
        bool micLoaded;
        bool deviceLoaded;
        float stepSize, timeLine1, timeLine2;
    } cases[] = {
        {"5.13 drops device values", File("5.13", kOneMic, kOneDevice), true, false, 199992.17f, -5.0f, 7.0f},
        {"6.10 keeps them", File("6.10", kOneMic, kOneDevice), true, true, 199992.17f, -5.0f, 7.0f},
        {"4.20 keeps them", File("4.20", kOneMic, kOneDevice), true, true, 199992.17f, -5.0f, 7.0f},
        {"TimeLine1 before StepSize is passed over",
         File("6.10",
              "<M><TimeLine1>9000000000000</TimeLine1><StepSize>1000000000000</StepSize>"
              "<TimeLine2>2000000000000</TimeLine2></M>",
              kOneDevice),
         true, true, 1.0f, 0.0f, 2.0f},
        {"numbers that do not parse stay 0",
         File("6.10", "<M><StepSize>abc</StepSize><TimeLine1>-</TimeLine1></M>", kOneDevice), true, true, 0,
         0, 0},
        {"an entry without its record stores nothing", File("6.10", kOneMic, "<X><MicGain>5</MicGain></X>"),
         true, false, 199992.17f, -5.0f, 7.0f},
        {"no Version element: version 0.0 drops device values",
         "<MicSpecific>" + kOneMic + "</MicSpecific><DeviceSpecific>" + kOneDevice + "</DeviceSpecific>",
         true, false, 199992.17f, -5.0f, 7.0f},
        {"MicSpecific before Version is passed over",
         "<MicSpecific>" + kOneMic + "</MicSpecific>" + File("6.10", "", kOneDevice), false, true, 0, 0, 0},
        {"malformed text loads nothing", File("6.10", kOneMic, kOneDevice).substr(0, 200), false, false, 0, 0,
         0},
        {"a text over the size limit loads nothing",
         File("6.10", kOneMic, kOneDevice) + "<!--" + std::string(CDeviceConfiguration::kMaxTextBytes, ' ') +
             "-->",
         false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceTable devices;
        // Put in before Load so that the failing texts, malformed or too long, must empty the
        // table as well.
        devices.Insert(CString("stale"), TSpeakerMicCorrection{});
        CDeviceConfiguration config(devices);
        config.Load(c.text);
        TSpeakerMicCorrection device;
        EXPECT_FALSE(devices.Lookup(CString("stale"), device)); // emptied by every load
        ASSERT_EQ(c.deviceLoaded, devices.Lookup(CString("A-B[8000]"), device));
        if (c.deviceLoaded) {
            EXPECT_EQ(30000, device.MicGain);
            EXPECT_NEAR(1.00015, device.fCorrection, 1e-12);
            EXPECT_EQ(750, device.iFrames);
            EXPECT_EQ(1, device.bBoostEnabled);
        }
        TMicTiming timing;
        // A case uses one of two microphone keys, "Mic_8000" or "M"; the second lookup runs only
        // if the first finds nothing, so timing holds the record that was found.
        const bool mic = config.Microphones().Lookup(CString("Mic_8000"), timing) ||
                         config.Microphones().Lookup(CString("M"), timing);
        ASSERT_EQ(c.micLoaded, mic);
        if (mic) {
            EXPECT_FLOAT_EQ(c.stepSize, timing.StepSize);
            EXPECT_FLOAT_EQ(c.timeLine1, timing.TimeLine1);
            EXPECT_FLOAT_EQ(c.timeLine2, timing.TimeLine2);
        }
    }
}

// Microphone timings alone make no file: with an empty device table Save returns an empty string,
// even though a timing is present.
TEST(DeviceConfiguration, NothingIsWrittenWithoutDeviceEntries)
{
    CDeviceTable devices;
    CDeviceConfiguration config(devices);
    config.Microphones().Insert(CString("Mic_8000"), TMicTiming{200000.0f, 1.0f, 2.0f});
    EXPECT_EQ("", config.Save(6, 10));
}

// An escape is _x, four hex digits and a closing underscore. A missing underscore, a non-hex digit
// or the code 0000 leaves the text as it stands, and decoding goes on after an escape, so
// "_x0041_x" gives "Ax".
TEST(DeviceConfiguration, UnescapeLeavesWhatIsNoEscape)
{
    const struct
    {
        const char* name;
        const char* key;
    } cases[] = {
        {"A_x0020_B", "A B"},   {"_x0020", "_x0020"}, {"_x00zz_", "_x00zz_"},
        {"_x0000_", "_x0000_"}, {"_x0041_x", "Ax"},   {"Plain42", "Plain42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key, CDeviceConfiguration::UnescapeName(c.name)) << c.name;
    }
}

TEST(DeviceConfiguration, MicTimingsStoredThroughTheTableSurviveTheFile)
{
    CDeviceTable devices;
    CDeviceConfiguration config(devices);
    // The file is written only with a device entry beside the timings.
    devices.Insert(CString("Speakers-Mic[8000]"), TSpeakerMicCorrection{});
    CConfiguredMicTimings timings(config);
    TMicTiming found;
    EXPECT_FALSE(timings.Lookup("Mic (USB)_16000", found));
    timings.Store("Mic (USB)_16000", {210000.5f, 1.25f, -2.5f});
    timings.Store("Mic (USB)_16000", {199990.25f, -3.5f, 0.75f}); // a later call's record replaces it
    timings.Store("Line In_8000", {200000.0f, 0.5f, 0.5f});

    CDeviceTable reloadedDevices;
    CDeviceConfiguration reloaded(reloadedDevices);
    reloaded.Load(config.Save(6, 10));
    CConfiguredMicTimings again(reloaded);
    // Three stores under two names leave two records, as the second store under "Mic (USB)_16000"
    // overwrote the first.
    EXPECT_EQ(reloaded.Microphones().GetCount(), 2);
    ASSERT_TRUE(again.Lookup("Mic (USB)_16000", found));
    EXPECT_FLOAT_EQ(found.StepSize, 199990.25f);
    EXPECT_FLOAT_EQ(found.TimeLine1, -3.5f);
    EXPECT_FLOAT_EQ(found.TimeLine2, 0.75f);
    ASSERT_TRUE(again.Lookup("Line In_8000", found));
    EXPECT_FLOAT_EQ(found.StepSize, 200000.0f);
    // The rate is part of the key, so a timing kept for 16000 is not offered for 8000.
    EXPECT_FALSE(again.Lookup("Mic (USB)_8000", found));
}

} // namespace
