/*
 * Carries the mixer interface over to winmm's ANSI mixer functions. Each call fills a zeroed
 * Windows structure with its size and the search key, passes it on, and on success copies the
 * answer into the interface's own types. The result code goes back to the caller as winmm gave it.
 * No state is kept here between calls: the open mixer lives in the handle, which the caller holds
 * and has to close.
 */
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "audio/MixerApi.h"

namespace {

HMIXEROBJ Object(IMixerApi::Handle mixer)
{
    return reinterpret_cast<HMIXEROBJ>(mixer);
}

// Tells winmm that the object argument is an open mixer's handle and not a device number, which
// would be the reading without this flag.
constexpr DWORD kByHandle = MIXER_OBJECTF_HMIXER;

// The fixed character arrays become std::string, so the result stays valid after the Windows
// structure on the caller's stack is gone.
void Copy(const MIXERLINEA& from, TMixerLine& to)
{
    to.lineId = from.dwLineID;
    to.componentType = from.dwComponentType;
    to.destination = from.dwDestination;
    to.connections = from.cConnections;
    to.controls = from.cControls;
    to.shortName = from.szShortName;
    to.name = from.szName;
}

// Bounds is a union of signed and unsigned limits. The unsigned pair is read, to match the
// unsigned values that GetValues and SetValues exchange.
void Copy(const MIXERCONTROLA& from, TMixerControl& to)
{
    to.controlId = from.dwControlID;
    to.type = from.dwControlType;
    to.multipleItems = from.cMultipleItems;
    to.minimum = from.Bounds.dwMinimum;
    to.maximum = from.Bounds.dwMaximum;
    to.name = from.szName;
}

class CSystemMixerApi final : public IMixerApi
{
public:
    uint32_t Count() override { return mixerGetNumDevs(); }
    uint32_t OpenWaveOut(uint32_t deviceId, Handle& mixer) override
    {
        HMIXER h = nullptr;
        const MMRESULT r = mixerOpen(&h, deviceId, 0, 0, MIXER_OBJECTF_WAVEOUT);
        // A failed open gives 0, the interface's mark for no mixer, so an old handle in the
        // caller's variable doesn't survive the failure.
        mixer = r == MMSYSERR_NOERROR ? Handle(h) : 0;
        return r;
    }
    uint32_t OpenWaveIn(uintptr_t waveIn, Handle& mixer) override
    {
        HMIXER h = nullptr;
        // The wave-in handle travels in the device number argument. MIXER_OBJECTF_HWAVEIN makes
        // winmm read it as a handle and open the mixer that belongs to that device.
        const MMRESULT r = mixerOpen(&h, UINT(waveIn), 0, 0, MIXER_OBJECTF_HWAVEIN);
        mixer = r == MMSYSERR_NOERROR ? Handle(h) : 0;
        return r;
    }
    uint32_t OpenMixer(uint32_t mixerId, uintptr_t window, Handle& mixer) override
    {
        HMIXER h = nullptr;
        // MIXER_OBJECTF_MIXER is itself 0, so mixerId is read as a mixer number with or without a
        // window; the window only adds the callback.
        const MMRESULT r =
            mixerOpen(&h, mixerId, DWORD_PTR(window), 0, window ? CALLBACK_WINDOW | MIXER_OBJECTF_MIXER : 0);
        mixer = r == MMSYSERR_NOERROR ? Handle(h) : 0;
        return r;
    }
    uint32_t Close(Handle mixer) override { return mixerClose(reinterpret_cast<HMIXER>(mixer)); }
    uint32_t Caps(Handle mixer, std::string& product) override
    {
        MIXERCAPSA caps{};
        // This function accepts an open handle in place of a device number, so it takes no object
        // flag.
        const MMRESULT r = mixerGetDevCapsA(UINT_PTR(mixer), &caps, sizeof(caps));
        product = r == MMSYSERR_NOERROR ? caps.szPname : "";
        return r;
    }
    uint32_t LineByType(Handle mixer, uint32_t componentType, TMixerLine& line) override
    {
        MIXERLINEA l{};
        l.cbStruct = sizeof(l);
        // The component type is the search key here, and winmm fills in the rest. On an error,
        // line keeps what the caller had in it, as in the two lookups that follow.
        l.dwComponentType = componentType;
        const MMRESULT r = mixerGetLineInfoA(Object(mixer), &l, kByHandle | MIXER_GETLINEINFOF_COMPONENTTYPE);
        if (r == MMSYSERR_NOERROR) {
            Copy(l, line);
        }
        return r;
    }
    uint32_t LineBySource(Handle mixer, uint32_t destination, uint32_t source, TMixerLine& line) override
    {
        MIXERLINEA l{};
        l.cbStruct = sizeof(l);
        l.dwDestination = destination;
        // Sources count from 0 up to one less than the destination line's connections, so a caller
        // can walk them by index.
        l.dwSource = source;
        const MMRESULT r = mixerGetLineInfoA(Object(mixer), &l, kByHandle | MIXER_GETLINEINFOF_SOURCE);
        if (r == MMSYSERR_NOERROR) {
            Copy(l, line);
        }
        return r;
    }
    uint32_t LineById(Handle mixer, uint32_t lineId, TMixerLine& line) override
    {
        MIXERLINEA l{};
        l.cbStruct = sizeof(l);
        l.dwLineID = lineId;
        const MMRESULT r = mixerGetLineInfoA(Object(mixer), &l, kByHandle | MIXER_GETLINEINFOF_LINEID);
        if (r == MMSYSERR_NOERROR) {
            Copy(l, line);
        }
        return r;
    }
    uint32_t ControlByType(Handle mixer, uint32_t lineId, uint32_t type, TMixerControl& control) override
    {
        MIXERCONTROLA c{};
        c.cbStruct = sizeof(c);
        MIXERLINECONTROLSA lc{};
        lc.cbStruct = sizeof(lc);
        lc.dwLineID = lineId;
        lc.dwControlType = type;
        // ONEBYTYPE yields the first control of that type on the line, so there is room for
        // exactly one.
        lc.cControls = 1;
        lc.cbmxctrl = sizeof(c);
        lc.pamxctrl = &c;
        const MMRESULT r =
            mixerGetLineControlsA(Object(mixer), &lc, kByHandle | MIXER_GETLINECONTROLSF_ONEBYTYPE);
        if (r == MMSYSERR_NOERROR) {
            Copy(c, control);
        }
        return r;
    }
    uint32_t Controls(Handle mixer, uint32_t lineId, uint32_t count,
                      std::vector<TMixerControl>& controls) override
    {
        controls.clear();
        // winmm doesn't accept a request for zero controls, so a line without them succeeds here
        // with an empty list.
        if (count == 0) {
            return MMSYSERR_NOERROR;
        }
        std::vector<MIXERCONTROLA> c(count);
        for (MIXERCONTROLA& one : c) {
            std::memset(&one, 0, sizeof(one));
            one.cbStruct = sizeof(one);
        }
        MIXERLINECONTROLSA lc{};
        lc.cbStruct = sizeof(lc);
        lc.dwLineID = lineId;
        // For MIXER_GETLINECONTROLSF_ALL this has to be the line's own number of controls, as
        // found in TMixerLine::controls.
        lc.cControls = count;
        lc.cbmxctrl = sizeof(MIXERCONTROLA);
        lc.pamxctrl = c.data();
        const MMRESULT r = mixerGetLineControlsA(Object(mixer), &lc, kByHandle | MIXER_GETLINECONTROLSF_ALL);
        if (r == MMSYSERR_NOERROR) {
            controls.resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                Copy(c[i], controls[i]);
            }
        }
        return r;
    }
    uint32_t ItemTexts(Handle mixer, uint32_t controlId, uint32_t items,
                       std::vector<TMixerItem>& texts) override
    {
        texts.clear();
        // At least one element, so that paDetails points at real storage even when items is 0.
        std::vector<MIXERCONTROLDETAILS_LISTTEXTA> t(items ? items : 1);
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof(d);
        d.dwControlID = controlId;
        // One channel treats the control as uniform: its items are described once and not per
        // channel.
        d.cChannels = 1;
        d.cMultipleItems = items;
        d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
        d.paDetails = t.data();
        const MMRESULT r =
            mixerGetControlDetailsA(Object(mixer), &d, kByHandle | MIXER_GETCONTROLDETAILSF_LISTTEXT);
        if (r == MMSYSERR_NOERROR) {
            for (uint32_t i = 0; i < items; ++i) {
                // For a mixer or multiplexer control dwParam1 is the id of the source line behind
                // the item, which ties a selector entry to its line.
                texts.push_back({t[i].dwParam1, t[i].szName});
            }
        }
        return r;
    }
    uint32_t GetValues(Handle mixer, uint32_t controlId, uint32_t items,
                       std::vector<uint32_t>& values) override
    {
        // A plain control has items 0 but still one value, so the result then holds one element; a
        // selector gives one per item.
        std::vector<MIXERCONTROLDETAILS_UNSIGNED> v(items ? items : 1);
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof(d);
        d.dwControlID = controlId;
        d.cChannels = 1;
        d.cMultipleItems = items;
        d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        d.paDetails = v.data();
        const MMRESULT r =
            mixerGetControlDetailsA(Object(mixer), &d, kByHandle | MIXER_GETCONTROLDETAILSF_VALUE);
        // Cleared before the check, so a failure leaves an empty list and not old values. Test the
        // code before reading values[0].
        values.clear();
        if (r == MMSYSERR_NOERROR) {
            for (const MIXERCONTROLDETAILS_UNSIGNED& one : v) {
                values.push_back(one.dwValue);
            }
        }
        return r;
    }
    uint32_t SetValues(Handle mixer, uint32_t controlId, uint32_t items,
                       const std::vector<uint32_t>& values) override
    {
        // The elements start at 0 and extra input is ignored: with items 3 and values {1}, the
        // card receives 1, 0, 0.
        std::vector<MIXERCONTROLDETAILS_UNSIGNED> v(items ? items : 1);
        for (size_t i = 0; i < v.size() && i < values.size(); ++i) {
            v[i].dwValue = values[i];
        }
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof(d);
        d.dwControlID = controlId;
        // With one channel the value is applied to all channels of the control, so left and right
        // move together.
        d.cChannels = 1;
        d.cMultipleItems = items;
        d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        d.paDetails = v.data();
        return mixerSetControlDetails(Object(mixer), &d, kByHandle | MIXER_SETCONTROLDETAILSF_VALUE);
    }
};

} // namespace

IMixerApi& SystemMixerApi()
{
    // Built on the first call and shared by all callers until the program ends. It has no members,
    // so nothing carries over from one user to another.
    static CSystemMixerApi api;
    return api;
}
