/*
 * Points HOME at a newly made temporary folder for the object's lifetime, then restores the
 * earlier value, or unsets it, and deletes the folder tree, ignoring errors.
 */
#include "PrivateHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tv16
{

PrivateHome::PrivateHome (const char* prefix)
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created path.
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::fprintf (stderr, "cannot create a private home folder %s\n", pattern.c_str());
        std::_Exit (2);
    }
    folder = pattern;
    if (const char* old = std::getenv ("HOME"))
    {
        previous = old;
        hadPrevious = true;
    }
    setenv ("HOME", folder.c_str(), 1);
}

PrivateHome::~PrivateHome()
{
    if (hadPrevious)
        setenv ("HOME", previous.c_str(), 1);
    else
        unsetenv ("HOME");
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

} // namespace tv16
