// A fresh directory for one test, removed with everything in it at the end.
#pragma once
#include <functional>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Its full path, without a trailing "\".
    const std::string& Path() const { return path_; }
    // Path() + "\" + relative.
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

private:
    std::string path_;
};

// Writes bytes to a file, creating the directories on its way.
void WriteFile(const std::string& path, const std::string& bytes = {});
// The whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirs(const std::string& path);
// Removes a directory tree without following links inside it.
void RemoveTree(const std::string& path);
// Calls visit(name, isDirectory) for each entry of a folder, "." and ".." left out.
void ForEachEntry(const std::string& folder, const std::function<void(const std::string&, bool)>& visit);
// A Unix path (as the test scripts make them) as Wine shows it: Z:\...
std::string FromUnixPath(const std::string& unixPath);
// The value of an environment variable, empty when unset.
std::string Env(const char* name);
// The build tree (as Wine shows it) that ctest runs the tests from; throws when unknown.
std::string BuildFolder();
// Where the test scripts put fixtures that Windows programs cannot make (links, locked folders).
inline std::string FixturesFolder() { return BuildFolder() + "\\fixtures"; }
