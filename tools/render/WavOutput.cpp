#include "WavOutput.h"

namespace tv16::render
{
bool checkWritable (const juce::File& target, juce::String& error)
{
    const auto path = target.getFullPathName();
    if (target.isDirectory())
    {
        error = "cannot write '" + path + "': it is a directory";
        return false;
    }
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "cannot write '" + path + "': folder '" + folder.getFullPathName() + "' does not exist";
        return false;
    }
    if (! folder.hasWriteAccess())
    {
        error = "cannot write '" + path + "': folder '" + folder.getFullPathName() + "' is not writable";
        return false;
    }
    return true;
}

WavOutput::~WavOutput()
{
    writer.reset();
    temp.reset();  // deletes the temporary file unless it was moved into place
}

bool WavOutput::open (const juce::File& targetFile, double sampleRate, int bitsPerSample, juce::String& error)
{
    target = targetFile;
    if (! checkWritable (target, error))
        return false;

    temp = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto out = std::make_unique<juce::FileOutputStream> (temp->getFile());
    if (! out->openedOk())
    {
        error = "cannot write '" + target.getFullPathName() + "': " + out->getStatus().getErrorMessage();
        return false;
    }
    stream = out.get();
    juce::WavAudioFormat format;
    writer.reset (format.createWriterFor (out.get(), sampleRate, 2, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream = nullptr;
        error = "cannot write '" + target.getFullPathName() + "': no WAV writer for " + juce::String (bitsPerSample) + " bits";
        return false;
    }
    out.release();  // the writer owns the stream now
    return true;
}

bool WavOutput::write (const juce::AudioBuffer<float>& block, juce::String& error)
{
    if (writer == nullptr)
        return false;
    if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()) || stream->getStatus().failed())
    {
        error = "cannot write '" + target.getFullPathName() + "': " + stream->getStatus().getErrorMessage();
        return false;
    }
    return true;
}

bool WavOutput::finish (juce::String& error)
{
    if (writer == nullptr)
        return false;
    writer->flush();
    const bool ok = stream->getStatus().wasOk();
    const auto reason = stream->getStatus().getErrorMessage();
    writer.reset();
    stream = nullptr;
    if (! ok)
    {
        error = "cannot write '" + target.getFullPathName() + "': " + reason;
        return false;
    }
    return true;
}

bool WavOutput::moveIntoPlace (juce::String& error)
{
    if (temp == nullptr || writer != nullptr)
        return false;
    if (! temp->overwriteTargetFileWithTemporary())
    {
        error = "cannot write '" + target.getFullPathName() + "': could not move the finished file into place";
        return false;
    }
    return true;
}
} // namespace tv16::render
