/*
 * Answers mixer queries from plain structures that a test fills in. A test puts cards into the
 * map, opens one to get a handle, and passes that handle to the line queries, which find the card
 * again and copy its entries into the interface's own structures. Values are read and written in
 * the script itself, so a test can change them behind the caller's back or inspect them
 * afterwards. Control ids are looked up across all cards without regard to the handle, while line
 * ids are looked up within one card.
 */
#pragma once
// A mixer topology written as data, served through the mixer interface: the
// sound cards the mixer classes meet, which the test session's mixer cannot show.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/MixerApi.h"

namespace audio_test {

// A plain control has no items and one value. A selector has as many values as items, because
// GetValues and SetValues compare the requested item count with the number of values.
struct ScriptedControl
{
    ScriptedControl(uint32_t id_, uint32_t type_, std::string name_, std::vector<uint32_t> values_,
                    std::vector<TMixerItem> items_ = {})
        : id(id_), type(type_), name(std::move(name_)), values(std::move(values_)), items(std::move(items_))
    {
    }
    // Must be unique across all cards, since the lookup returns the first match anywhere.
    uint32_t id;
    uint32_t type;
    std::string name;
    std::vector<uint32_t> values; // one, or one per item of a selector
    // The number of entries is reported as multipleItems, so an empty list marks a plain control.
    std::vector<TMixerItem> items;
    // Makes SetValues fail without changing anything, while reading still works.
    bool failSet = false;
};

// Serves for destinations and sources alike. The id should be unique within its card, because
// Line() returns the first match.
struct ScriptedLine
{
    uint32_t id;
    uint32_t type;
    std::string shortName;
    std::vector<ScriptedControl> controls;
};

// Its position in the card's list is the destination number that callers use, and the position in
// sources is the source number. Reordering the script therefore renumbers the lines.
struct ScriptedDestination
{
    ScriptedLine line;
    std::vector<ScriptedLine> sources;
};

struct ScriptedCard
{
    std::string product;
    std::vector<ScriptedDestination> destinations;
};

class ScriptedMixer : public IMixerApi
{
public:
    std::map<uint32_t, ScriptedCard> cards; // by device number (or wave-in handle)
    // Counts successful opens. A refused one shows up in calls alone.
    int opens = 0;
    int closes = 0;
    // Counts every interface call, failed ones included, except Count().
    int calls = 0;

    // Returns a pointer into the script, so a test can alter the control directly. It becomes
    // invalid when the lists holding the control change, and it is null for an unknown id.
    ScriptedControl* Control(uint32_t id)
    {
        for (auto& [n, card] : cards) {
            for (ScriptedDestination& d : card.destinations) {
                for (ScriptedControl& c : d.line.controls) {
                    if (c.id == id) {
                        return &c;
                    }
                }
                for (ScriptedLine& s : d.sources) {
                    for (ScriptedControl& c : s.controls) {
                        if (c.id == id) {
                            return &c;
                        }
                    }
                }
            }
        }
        return nullptr;
    }
    // Shortcut for checks in tests that leaves the call counter alone. The control must exist, and
    // an item out of range throws.
    uint32_t Value(uint32_t controlId, size_t item = 0) { return Control(controlId)->values.at(item); }

    uint32_t Count() override { return uint32_t(cards.size()); }
    uint32_t OpenWaveOut(uint32_t deviceId, Handle& mixer) override { return Open(deviceId, mixer); }
    // The handle is narrowed to 32 bits and used as a key of the map, like a device number.
    uint32_t OpenWaveIn(uintptr_t waveIn, Handle& mixer) override { return Open(uint32_t(waveIn), mixer); }
    uint32_t OpenMixer(uint32_t mixerId, uintptr_t, Handle& mixer) override { return Open(mixerId, mixer); }
    // Accepts any handle and ends nothing: the card stays reachable afterwards. A test can compare
    // opens with closes to find a handle left open.
    uint32_t Close(Handle) override
    {
        ++calls;
        ++closes;
        return kMixerNoError;
    }
    uint32_t Caps(Handle mixer, std::string& product) override
    {
        ++calls;
        product = Card(mixer).product;
        return kMixerNoError;
    }
    // The first match wins, with each destination tried before its own sources. A destination
    // reports its number of sources as connections, a source reports 0.
    uint32_t LineByType(Handle mixer, uint32_t type, TMixerLine& line) override
    {
        ++calls;
        ScriptedCard& card = Card(mixer);
        for (uint32_t d = 0; d < card.destinations.size(); ++d) {
            if (card.destinations[d].line.type == type) {
                line = Describe(card.destinations[d].line, d, uint32_t(card.destinations[d].sources.size()));
                return kMixerNoError;
            }
            for (const ScriptedLine& s : card.destinations[d].sources) {
                if (s.type == type) {
                    line = Describe(s, d, 0);
                    return kMixerNoError;
                }
            }
        }
        return kMixerInvalidLine;
    }
    uint32_t LineBySource(Handle mixer, uint32_t destination, uint32_t source, TMixerLine& line) override
    {
        ++calls;
        ScriptedCard& card = Card(mixer);
        // The destination is checked first, as the second condition already indexes with it.
        if (destination >= card.destinations.size() ||
            source >= card.destinations[destination].sources.size()) {
            return kMixerInvalidLine;
        }
        line = Describe(card.destinations[destination].sources[source], destination, 0);
        return kMixerNoError;
    }
    // Searches source lines alone, so the id of a destination gives kMixerInvalidLine here,
    // although ControlByType and Controls do accept it.
    uint32_t LineById(Handle mixer, uint32_t lineId, TMixerLine& line) override
    {
        ++calls;
        ScriptedCard& card = Card(mixer);
        for (uint32_t d = 0; d < card.destinations.size(); ++d) {
            for (const ScriptedLine& s : card.destinations[d].sources) {
                if (s.id == lineId) {
                    line = Describe(s, d, 0);
                    return kMixerNoError;
                }
            }
        }
        return kMixerInvalidLine;
    }
    uint32_t ControlByType(Handle mixer, uint32_t lineId, uint32_t type, TMixerControl& control) override
    {
        ++calls;
        const ScriptedLine* line = Line(mixer, lineId);
        if (!line) {
            return kMixerInvalidLine;
        }
        for (const ScriptedControl& c : line->controls) {
            if (c.type == type) {
                control = Describe(c);
                return kMixerNoError;
            }
        }
        return kMixerInvalidControl;
    }
    uint32_t Controls(Handle mixer, uint32_t lineId, uint32_t count,
                      std::vector<TMixerControl>& controls) override
    {
        ++calls;
        // Cleared before the checks, so a failed call leaves an empty list.
        controls.clear();
        const ScriptedLine* line = Line(mixer, lineId);
        // Zero or more controls than the line has is an error. A smaller count returns the first
        // ones in script order.
        if (!line || count > line->controls.size() || count == 0) {
            return kMixerInvalidParam;
        }
        for (uint32_t i = 0; i < count; ++i) {
            controls.push_back(Describe(line->controls[i]));
        }
        return kMixerNoError;
    }
    uint32_t ItemTexts(Handle, uint32_t controlId, uint32_t items, std::vector<TMixerItem>& texts) override
    {
        ++calls;
        ScriptedControl* c = Control(controlId);
        // The count must match exactly, so a caller has to pass on the multipleItems it was given.
        if (!c || items != c->items.size()) {
            return kMixerInvalidParam;
        }
        texts = c->items;
        return kMixerNoError;
    }
    uint32_t GetValues(Handle, uint32_t controlId, uint32_t items, std::vector<uint32_t>& values) override
    {
        ++calls;
        ScriptedControl* c = Control(controlId);
        // An item count of 0 stands for a plain control and is compared as 1. A selector with
        // three items needs items == 3 and three scripted values.
        if (!c || (items ? items : 1) != c->values.size()) {
            return kMixerInvalidControl;
        }
        values = c->values;
        return kMixerNoError;
    }
    uint32_t SetValues(Handle, uint32_t controlId, uint32_t items,
                       const std::vector<uint32_t>& values) override
    {
        ++calls;
        ScriptedControl* c = Control(controlId);
        // Too few values are refused, surplus ones are ignored by the assignment below. The stored
        // count thus never changes, and a later GetValues with the same item count still fits.
        if (!c || c->failSet || (items ? items : 1) != c->values.size() || values.size() < c->values.size()) {
            return kMixerInvalidControl;
        }
        c->values.assign(values.begin(), values.begin() + c->values.size());
        return kMixerNoError;
    }

private:
    uint32_t Open(uint32_t n, Handle& mixer)
    {
        ++calls;
        if (!cards.count(n)) {
            return kMixerBadDeviceId;
        }
        ++opens;
        // Offset by one so that card 0 gets the non-zero handle 1. Card() subtracts it again, and
        // the two must change together. On failure the caller's handle is left untouched.
        mixer = n + 1;
        return kMixerNoError;
    }
    // Throws when the handle matches no card, which makes a wrong handle stand out in a test
    // instead of passing as a mixer error.
    ScriptedCard& Card(Handle mixer) { return cards.at(uint32_t(mixer - 1)); }
    // Finds destinations as well as sources, but within the handle's card. Returns null when the
    // id is unknown.
    const ScriptedLine* Line(Handle mixer, uint32_t lineId)
    {
        for (const ScriptedDestination& d : Card(mixer).destinations) {
            if (d.line.id == lineId) {
                return &d.line;
            }
            for (const ScriptedLine& s : d.sources) {
                if (s.id == lineId) {
                    return &s;
                }
            }
        }
        return nullptr;
    }
    // The destination number and the connections come from the caller, because a line does not
    // know its own place in the card.
    static TMixerLine Describe(const ScriptedLine& l, uint32_t destination, uint32_t connections)
    {
        TMixerLine line;
        line.lineId = l.id;
        line.componentType = l.type;
        line.destination = destination;
        line.connections = connections;
        line.controls = uint32_t(l.controls.size());
        line.shortName = l.shortName;
        line.name = l.shortName;
        return line;
    }
    static TMixerControl Describe(const ScriptedControl& c)
    {
        TMixerControl control;
        control.controlId = c.id;
        control.type = c.type;
        control.multipleItems = uint32_t(c.items.size());
        // Every control reports the same range. SetValues does not enforce it, so a test sees
        // exactly what the caller wrote.
        control.maximum = 65535;
        control.name = c.name;
        return control;
    }
};

} // namespace audio_test
