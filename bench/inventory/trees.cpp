/*
 * Writes the aircraft trees the benchmark searches, with the small file helpers this takes. A tree
 * holds one configuration file per aircraft whatever its shape, and runWalk relies on this when it
 * checks its counts against the size asked for. A stop signal or a failed write ends the building
 * with false, and the partial tree is left for the owner of the folder to remove.
 */
#include "trees.h"

#include "processes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr int kMakerSize = 40;
constexpr int kCrowdFiles = 30000;

// One aircraft folder: its configuration file (one in three parked) and, unless bare, its
// model, panel, sound and texture folders with their files.
bool buildAircraft(const std::string &plane, int number, bool bare)
{
    const std::string title = "[fltsim]\r\ntitle=Plane " + std::to_string(number) + "\r\n";
    // Numbers 2, 5, 8 and so on get aircraft.dis, the others aircraft.cfg; never both, so a search
    // for the two names finds one file per folder.
    if (!makeFolder(plane)
        || !writeFile(plane + (number % 3 == 2 ? "/aircraft.dis" : "/aircraft.cfg"), title))
        return false;
    if (bare)
        return true;
    for (const char *sub : {"/model", "/panel", "/sound", "/texture"}) {
        if (!makeFolder(plane + sub))
            return false;
    }
    return writeFile(plane + "/model/plane.mdl", "MDL0")
        && writeFile(plane + "/panel/panel.cfg", "[Window Titles]\r\n")
        && writeFile(plane + "/panel/panel.bmp", "BM")
        && writeFile(plane + "/sound/sound.cfg", "[ENGINE]\r\n")
        && writeFile(plane + "/texture/skin.bmp", "BM")
        && writeFile(plane + "/texture/skin_t.bmp", "BM");
}

std::string numbered(const char *format, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

} // namespace

bool writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure. The return closes first, so the descriptor is released
    // either way, and an error from close() counts too.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

bool makeFolder(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

std::string readText(const std::string &path)
{
    // Reads until nothing comes instead of asking for the size, which files in /proc give as 0. A
    // file that can't be opened gives an empty text.
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

Tree treeIn(const std::string &root)
{
    // The link is resolved from root/prefix/dosdevices: two levels up is root, then drive_c.
    return {root + "/drive_c", root + "/prefix", "../../drive_c"};
}

bool buildTree(const Tree &tree, const std::string &shape, int count)
{
    const std::string aircraft = tree.aircraft();
    std::error_code error;
    fs::create_directories(aircraft, error);
    fs::create_directories(tree.prefix + "/dosdevices", error);
    if (error || ::symlink(tree.link.c_str(), (tree.prefix + "/dosdevices/c:").c_str()) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (g_stopSignal)
            return false;
        std::string plane = aircraft;
        if (shape == "nested") {
            // Aircraft 0 to 39 go to Maker 000, and 40 opens Maker 001. A maker's folder is made
            // with its first aircraft, and the plane numbers run on across makers.
            plane += numbered("/Maker %03d", i / kMakerSize);
            if (i % kMakerSize == 0 && !makeFolder(plane))
                return false;
        }
        if (!buildAircraft(plane + numbered("/Plane %05d", i), i, shape == "full"))
            return false;
    }
    if (shape == "crowded") {
        // These files match neither name searched for: they add entries to read, not results.
        for (int i = 0; i < kCrowdFiles; ++i) {
            if (g_stopSignal || !writeFile(aircraft + numbered("/Readme %05d.txt", i), "text"))
                return false;
        }
    }
    return true;
}

} // namespace bench
