#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// Helpers of the state document that do not need a processor: its host blob, its preset
// file text, and the parsing rules of the panel scale and the latched modifiers.
namespace tv16
{
// The document inside a host blob (the framework's own form: "VC2!", the text length as a
// little-endian uint32, the document on one line, a zero byte), or nothing when the blob is malformed or does not parse.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// The root element of a document's text or file, or nothing when it does not parse. Text with a
// processing instruction after the XML declaration does not parse: the framework's reader never
// returns from one that is followed by text inside an element.
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);
std::unique_ptr<juce::XmlElement> parseDocumentFile (const juce::File& file);

// The preset file form: declaration, blank line, two-space indent, CR LF, wrapped attributes.
juce::String presetFileText (const juce::XmlElement& document);

// Writes the preset file form; false when the file could not be written.
bool writePresetFile (const juce::XmlElement& document, const juce::File& file);

// Leading decimal integer ("abc" counts as 0), clamped to 50..200.
int parseUiScale (const juce::String& text);

// Twelve comma-separated masks; false (masks untouched) for any other number of fields.
bool parseLatchMasks (const juce::String& text, int32_t (&masks)[12]);

// True for well-formed UTF-8: no cut-off or overlong sequences, no surrogates, nothing above
// U+10FFFF. The framework's strings take any bytes but then write past their buffers on some.
bool isWellFormedUtf8 (const char* text, size_t size) noexcept;
} // namespace tv16
