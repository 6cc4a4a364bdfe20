// The whole instrument state as one XML document: host save and restore, preset files and
// preset application all go through these functions.
#include "processor/TV16Processor.h"

#include "processor/ParameterIds.h"
#include "state/ExternalParameterWrites.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const juce::Identifier kParamTag { "PARAM" };
const juce::Identifier kIdAttr { "id" };
const juce::Identifier kValueAttr { "value" };
const juce::Identifier kUiScaleAttr { "ui_scale" };
const juce::Identifier kPresetNameAttr { "preset_name" };
const juce::Identifier kLatchAttr { "latchpk" };

constexpr juce::uint32 kBlobMagic = 0x21324356;  // "VC2!" read as a little-endian word

juce::String latchText (const std::atomic<int32_t> (&masks)[12])
{
    juce::String text;
    for (int i = 0; i < 12; ++i)
    {
        if (i > 0)
            text << ",";
        text << juce::String (masks[i].load (std::memory_order_relaxed));
    }
    return text;
}

// An element may carry an attribute twice. The value tree reads the first of the two but
// writes the last, so a restored state would not save as it was applied: keep the first only.
juce::ValueTree withFirstAttributesOnly (const juce::ValueTree& source)
{
    juce::ValueTree clean (source.getType());
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        if (! clean.hasProperty (name))
            clean.setProperty (name, source.getProperty (name), nullptr);
    }
    for (const auto& child : source)
        clean.appendChild (withFirstAttributesOnly (child), nullptr);
    return clean;
}

bool isKeptId (const juce::String& id)
{
    for (const auto* kept : tv16::pid::kKeptIds)
        if (id == kept)
            return true;
    return false;
}
} // namespace

namespace tv16
{
int parseUiScale (const juce::String& text)
{
    return juce::jlimit (50, 200, text.getIntValue());
}

bool parseLatchMasks (const juce::String& text, int32_t (&masks)[12])
{
    // Split by hand: empty fields count, so "1,,3" has three.
    juce::StringArray fields;
    int start = 0;
    for (;;)
    {
        const int comma = text.indexOfChar (start, ',');
        if (comma < 0)
        {
            fields.add (text.substring (start));
            break;
        }
        fields.add (text.substring (start, comma));
        start = comma + 1;
    }
    if (fields.size() != 12)
        return false;
    for (int i = 0; i < 12; ++i)
        masks[i] = fields[i].getIntValue();
    return true;
}
} // namespace tv16

std::unique_ptr<juce::XmlElement> TV16Processor::getFullState()
{
    const juce::ScopedLock lock (stateLock);
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return nullptr;

    // The tree only records values that changed since a document was loaded, so a child the
    // document named without a value may still have none; write the value in effect into every
    // child so that restoring this document brings every parameter back.
    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName() != kParamTag.toString())
            continue;
        const auto id = child->getStringAttribute (kIdAttr);
        if (auto* raw = parameters.getRawParameterValue (id))
            child->setAttribute (kValueAttr, static_cast<double> (raw->load()));
    }

    xml->setAttribute (kUiScaleAttr, static_cast<int> (uiScale));
    xml->setAttribute (kPresetNameAttr, presetName);
    xml->setAttribute (kLatchAttr, latchText (latchedMods));
    return xml;
}

void TV16Processor::setFullState (const juce::XmlElement& document)
{
    const juce::ScopedLock lock (stateLock);
    applyDocument (document, false);
}

// A preset replaces the sound only: the kept parameters, the latches, the panel scale and the
// preset name stay as they are (the caller names the preset).
void TV16Processor::applyPreset (const juce::XmlElement& preset)
{
    const juce::ScopedLock lock (stateLock);
    applyDocument (preset, true);
}

void TV16Processor::applyDocument (const juce::XmlElement& document, bool soundOnly)
{
    auto tree = withFirstAttributesOnly (juce::ValueTree::fromXml (document));

    // Only PARAM elements carry values. While it replaces the state the framework takes any
    // child with a parameter's id as that parameter's, whatever its tag, and an audio block
    // running meanwhile would play what it set: other elements are not passed on.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (! tree.getChild (i).hasType (kParamTag))
            tree.removeChild (i, nullptr);

    // The tree is what the framework applies, so it alone says which parameter a child names
    // and with what value. "nan" reads as a number that no range clamp can catch; like any other
    // unreadable value it counts as 0. Let through, it would reach the delay line as a read
    // position.
    std::vector<juce::ValueTree> named, kept;
    for (auto child : tree)
    {
        if (soundOnly && isKeptId (child.getProperty (kIdAttr).toString()))
        {
            kept.push_back (child);
            continue;
        }
        if (std::isnan (static_cast<double> (child.getProperty (kValueAttr))))
            child.setProperty (kValueAttr, 0.0, nullptr);
        named.push_back (child);
    }

    // The framework resets parameters that have no child in a new state to their defaults, so
    // the ones the document leaves alone join it carrying their value in effect (appended in id
    // order as the framework would add them), as do the kept ones a preset lists. That value is
    // read before the state is replaced; a write from another thread in between is given back
    // when the rewrite closes.
    const auto namesId = [] (const std::vector<juce::ValueTree>& children, const juce::String& id) {
        return std::any_of (children.begin(), children.end(), [&id] (const juce::ValueTree& c) {
            return c.getProperty (kIdAttr).toString() == id;
        });
    };
    juce::StringArray missing;
    std::vector<int> passedOn;
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            const bool isNamed = namesId (named, withId->paramID);
            if (! isNamed)
                passedOn.push_back (parameter->getParameterIndex());
            if (! isNamed && ! namesId (kept, withId->paramID))
                missing.add (withId->paramID);
        }
    missing.sort (false);

    {
        const tv16::ExternalParameterWrites::Rewrite rewrite (externalWrites, passedOn);

        const auto valueNow = [this] (const juce::String& id) {
            return static_cast<double> (parameters.getRawParameterValue (id)->load());
        };
        for (auto& child : kept)
            if (parameters.getRawParameterValue (child.getProperty (kIdAttr).toString()) != nullptr)
                child.setProperty (kValueAttr, valueNow (child.getProperty (kIdAttr).toString()), nullptr);
        for (const auto& id : missing)
        {
            juce::ValueTree child (kParamTag);
            child.setProperty (kIdAttr, id, nullptr);
            child.setProperty (kValueAttr, valueNow (id), nullptr);
            tree.appendChild (child, nullptr);
        }
        if (soundOnly)
        {
            // The document keeps its shape; these two are written from the members on saving.
            tree.setProperty (kLatchAttr, latchText (latchedMods), nullptr);
            tree.setProperty (kUiScaleAttr, static_cast<int> (uiScale), nullptr);
        }
        parameters.replaceState (tree);

        // Set every parameter the document names, so that host and panel hear of each value; one
        // named without a value counts as 0.
        for (const auto& child : named)
        {
            auto* parameter = parameters.getParameter (child.getProperty (kIdAttr).toString());
            if (parameter == nullptr)
                continue;
            const auto value = static_cast<float> (static_cast<double> (child.getProperty (kValueAttr, 0.0)));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    if (! soundOnly)
    {
        if (document.hasAttribute (kUiScaleAttr.toString()))
            uiScale = tv16::parseUiScale (document.getStringAttribute (kUiScaleAttr));

        if (document.hasAttribute (kPresetNameAttr.toString()))
            presetName = document.getStringAttribute (kPresetNameAttr);

        if (document.hasAttribute (kLatchAttr.toString()))
        {
            int32_t masks[12] {};
            if (tv16::parseLatchMasks (document.getStringAttribute (kLatchAttr), masks))
                for (int i = 0; i < 12; ++i)
                    latchedMods[i].exchange (masks[i]);
        }
    }

    displaySerial.fetch_add (1);
}

void TV16Processor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    if (auto xml = getFullState())
        copyXmlToBinary (*xml, destData);
}

void TV16Processor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = tv16::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // A program or key asked for before the restore would land on top of it.
    const juce::ScopedLock lock (stateLock);
    pendingProgram.store (-1);
    detectedRoot.store (-1);
    detectedScale.store (-1);
    applyDocument (*xml, false);
}

namespace tv16
{
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kBlobMagic)
        return nullptr;
    const auto length = static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length == 0)
        return nullptr;
    const auto available = static_cast<juce::uint32> (sizeInBytes - 8);
    // The text ends at its first zero byte. Text that is not UTF-8 does not parse.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto textLength = strnlen (text, static_cast<size_t> (std::min (length, available)));
    if (textLength == 0 || ! isWellFormedUtf8 (text, textLength))
        return nullptr;
    return parseDocument (juce::String::fromUTF8 (text, static_cast<int> (textLength)));
}

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);
    if (body.contains ("<?"))
        return nullptr;
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseDocumentFile (const juce::File& file)
{
    // Read as text first (UTF-8 when valid, else Windows-1252), so the reader never sees bytes
    // that are not UTF-8 and never opens other files a document names.
    if (! file.existsAsFile())
        return nullptr;
    return parseDocument (file.loadFileAsString());
}

bool isWellFormedUtf8 (const char* text, size_t size) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;
    while (i < size)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow and the least value that
        // needs that many.
        size_t extra = 0;
        uint32_t lowest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            lowest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            lowest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            lowest = 0x10000;
        }
        else
            return false;
        uint32_t code = lead & (0x3fu >> extra);
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3f);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

juce::String presetFileText (const juce::XmlElement& document)
{
    return document.toString (juce::XmlElement::TextFormat());
}

bool writePresetFile (const juce::XmlElement& document, const juce::File& file)
{
    // Written beside the target and moved over it, so a failed write leaves the old file.
    return document.writeTo (file, juce::XmlElement::TextFormat());
}
} // namespace tv16
