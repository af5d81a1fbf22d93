// The FS98-like trees the walk and the floor run on, and the folders that hold them.

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace bench {

bool writeFile(const std::string &path, const std::string &text);
bool makeFolder(const std::string &path);
std::string readText(const std::string &path);

// Where a tree lies: its drive C: folder (holding FS98/Aircraft) and the Wine prefix whose
// dosdevices/c: links to it, by the link's text.
struct Tree
{
    std::string driveC;
    std::string prefix;
    std::string link;

    std::string aircraft() const { return driveC + "/FS98/Aircraft"; }
};

// root/drive_c beside root/prefix, linked as the simulator's prefix has it.
Tree treeIn(const std::string &root);

// The prefix and an Aircraft folder holding `count` aircraft in the shape given. "full" is
// the folder of 32,767 aircraft folders that fills the result list, each holding only its
// configuration file.
bool buildTree(const Tree &tree, const std::string &shape, int count);

// A folder removed with all it holds when this object ends.
class ScopedFolder
{
public:
    explicit ScopedFolder(std::string path = {}) : m_path(std::move(path)) {}
    ScopedFolder(const ScopedFolder &) = delete;
    ScopedFolder &operator=(const ScopedFolder &) = delete;
    ~ScopedFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    // A new, empty folder named after `pattern` (ending in XXXXXX).
    bool makeTemporary(std::string pattern)
    {
        if (!::mkdtemp(pattern.data()))
            return false;
        m_path = pattern;
        return true;
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace bench
