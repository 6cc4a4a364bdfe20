// The instrument in a host without a display: loading, playing, programs and state never reach
// for an X server, a display that goes away does not take the host with it, and the panel still
// opens when asked. Each scenario is a fresh host process (tv16_headless_host).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
struct HostRun
{
    int exitCode = -1;
    std::string output;
    std::map<std::string, std::string> said;

    std::string operator[] (const std::string& name) const
    {
        const auto found = said.find (name);
        return found != said.end() ? found->second : "(not said)";
    }
};

// The host with these arguments and without DISPLAY in its environment; its standard output
// and error together, and its "name value" lines.
HostRun runHost (const std::vector<std::string>& arguments)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "DISPLAY=", 8) != 0)
            environment.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::vector<std::string> args { TV16_HEADLESS_HOST };
    args.insert (args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    HostRun run;
    int out[2];
    if (pipe (out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 2);
    posix_spawn_file_actions_addclose (&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (out[1]);
    if (spawned != 0)
    {
        close (out[0]);
        return run;
    }

    // A hung host is stopped after two minutes rather than holding up the test run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    char buffer[4096];
    for (;;)
    {
        pollfd wait { out[0], POLLIN, 0 };
        if (std::chrono::steady_clock::now() > giveUp)
        {
            kill (pid, SIGKILL);
            run.output += "\n(host stopped: no answer within two minutes)\n";
            break;
        }
        if (poll (&wait, 1, 1000) <= 0)
            continue;
        const auto got = read (out[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        run.output.append (buffer, static_cast<size_t> (got));
    }
    close (out[0]);
    int status = 0;
    waitpid (pid, &status, 0);
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
        if (const auto space = line.find (' '); space != std::string::npos)
            run.said[line.substr (0, space)] = line.substr (space + 1);
    return run;
}

struct HeadlessCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool displayKilled;
};

void PrintTo (const HeadlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadlessHost : public ::testing::TestWithParam<HeadlessCase>
{
};

// D minor on key 62 with the default voicing, as every host hears it.
const std::string kChord = "62 65 69 81";
} // namespace

TEST_P (HeadlessHost, PlaysChoosesProgramsAndRestoresStateWithoutEverReachingForADisplay)
{
    const auto& scenario = GetParam();
    const auto run = runHost (scenario.arguments);
    SCOPED_TRACE (run.output);

    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run["done"], "1") << "the host kept running to its end";
    EXPECT_EQ (run["loaded"], "TORVAL-16");
    EXPECT_EQ (run["chord-before"], kChord);
    EXPECT_EQ (run["sound-before"], "ok");
    EXPECT_EQ (run["program-before"].substr (0, 2), "3 ");
    EXPECT_NE (run["program-before"], "3 -") << "program 3 names a factory preset";
    EXPECT_EQ (run["restored-state-before"], "same");

    EXPECT_EQ (run["x-connect-attempts-before-panel"], "0");
    EXPECT_EQ (run["x-connections-before-panel"], "0");

    if (scenario.displayKilled)
    {
        EXPECT_EQ (run["chord-after-display-gone"], kChord);
        EXPECT_EQ (run["sound-after-display-gone"], "ok");
        EXPECT_EQ (run["restored-state-after-display-gone"], "same");
    }
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, HeadlessHost,
    ::testing::Values (
        HeadlessCase { "Vst3InAHostWithNoDisplayAtAll", { "vst3" }, false },
        HeadlessCase { "Vst3InAHostWhoseDisplayIsKilledMidSession", { "vst3", "--private-display", "--kill-display" }, true },
        HeadlessCase { "Lv2InAHostWithNoDisplayAtAll", { "lv2" }, false },
        HeadlessCase { "Lv2InAHostWhoseDisplayIsKilledMidSession", { "lv2", "--private-display", "--kill-display" }, true }),
    [] (const auto& info) { return std::string (info.param.name); });

class HeadlessHostPanel : public ::testing::TestWithParam<const char*>
{
};

TEST_P (HeadlessHostPanel, APanelOpenedAfterAHeadlessStartShowsAsBefore)
{
    const auto run = runHost ({ GetParam(), "--private-display", "--open-panel" });
    SCOPED_TRACE (run.output);

    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run["done"], "1");
    EXPECT_EQ (run["x-connect-attempts-before-panel"], "0");
    EXPECT_EQ (run["x-connections-before-panel"], "0");
    // The host's own connection and the panel's.
    EXPECT_EQ (run["x-connections-with-panel"], "2");
    EXPECT_EQ (run["panel-size"], "800x600");
    // The panel's artwork on the screen, apart from the controls and the display drawn over it.
    EXPECT_GE (std::atoi (run["panel-artwork-percent"].c_str()), 90);
}

INSTANTIATE_TEST_SUITE_P (Formats, HeadlessHostPanel, ::testing::Values ("vst3", "lv2"),
                          [] (const auto& info) { return std::string (info.param); });
