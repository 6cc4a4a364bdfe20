// Linked into JUCE's LV2 turtle helper, which loads the plug-in at build time to describe it.
// The plug-in's constructor unpacks the factory presets into the documents folder, and its
// program names become the LV2 presets: a fresh home of its own keeps the builder's documents
// untouched and makes every build describe the factory bank alone.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
class PrivateHome
{
public:
    PrivateHome()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tv16-lv2-helper-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::fprintf (stderr, "juce_lv2_helper: cannot create a home folder in %s\n", pattern.c_str());
            std::_Exit (1);
        }
        home = pattern;
        setenv ("HOME", home.c_str(), 1);
        unsetenv ("XDG_DOCUMENTS_DIR");
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

private:
    std::string home;
};

const PrivateHome privateHome;
} // namespace
