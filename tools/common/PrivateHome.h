#pragma once

// A fresh, empty HOME for a program that must not touch the real user's files: the instrument
// unpacks its factory presets into the documents folder under HOME as soon as it is constructed.
#include <string>

namespace tv16
{

class PrivateHome
{
public:
    // Makes <TMPDIR or /tmp>/<prefix>-XXXXXX and points HOME at it. Where that cannot be done the
    // process ends with a message: going on would reach the real home.
    explicit PrivateHome (const char* prefix);

    // HOME as it was before; the folder is removed with everything in it.
    ~PrivateHome();

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

    const std::string& path() const noexcept { return folder; }

private:
    std::string folder;
    std::string previous;
    bool hadPrevious = false;
};

} // namespace tv16
