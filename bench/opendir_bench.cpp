// How long opening a directory takes, against the least any directory listing
// costs: a bare walk of the same tree with FindFirstFileA/FindNextFileA.
//   opendir_bench [ROOT] [--reps N]
// ROOT (default: norvadel_bench in the temp folder) receives two trees, made on
// the first run and reused while complete: 100,000 pictures in 10,000 folders
// and 10,000 pictures in 1,000 folders, each folder with one text file too.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "FileGroups.h"
#include "forms/Application.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "tarvosel1.h"
#include "Timing.h"

using bench::Median;
using bench::Now;

namespace {

// ---- The trees -----------------------------------------------------------------

struct TreeShape {
    const char* name;
    int pictures;
    int folders;
};

// Both shapes come to ten pictures a folder, so only the size differs between them. The growth
// figures at the end of main repeat 100000 and 10000 as literals and must change along with these.
const TreeShape kLarge{"t100k", 100000, 10000};
const TreeShape kSmall{"t10k", 10000, 1000};
// Part of the marker's text: a new value makes IsComplete turn down the trees already on disk, so
// PrepareTree writes them again. Raise it when the names or the spread of files change.
const char kLayoutVersion[] = "layout 1";

std::string Format(const char* pattern, int n) {
    char buf[128];
    snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

// Folder names as people make them, some Japanese (Shift_JIS), some whose
// double-byte characters end in a "\" byte.
std::string FolderName(int depth, int i) {
    static const char* const kPatterns[] = {
        "\x8E\xCA\x90\x5E_%02d",  // 写真_NN
        "Camera Roll %02d",
        "\x95\x5C\x8E\xA6%02d",  // 表示NN
        "trip_%04d",
        "\x83\x5C\x83\x74\x83\x67 %02d",  // ソフト NN
        "%04d-scans",
    };
    // The depth shifts the choice, so that levels do not start with the same pattern: depth 1, i 3
    // gives index 4 and the number 03. The number is in every name, which keeps the folders of one
    // parent apart.
    return Format(kPatterns[(i + depth) % 6], i);
}

std::string PictureName(int i) {
    static const char* const kPatterns[] = {
        "IMG_%04d.JPG",
        "DSC%05d.jpg",
        "\x83\x5C\x83\x74\x83\x67_%03d.png",  // ソフト_NNN.png
        "scan %03d.bmp",
        "\x95\x5C\x8E\x86%02d.gif",  // 表紙NN.gif
        "\x8E\xCA\x90\x5E%04d.jpg",  // 写真NNNN.jpg
        "P%07d.jpg",
        "wallpaper_%d.png",
    };
    // The index runs through the whole tree, so no two pictures share a name: 12345 % 8 is 1,
    // which gives DSC12345.jpg. Measure expects every picture in the list, so each ending here,
    // the capital JPG too, has to match the FileMask set in main.
    return Format(kPatterns[i % 8], i);
}

// Folders breadth first, at most ten to a folder and four levels deep, so the
// pictures sit two to four levels below the root.
std::vector<std::string> FolderPaths(const std::string& root, int count) {
    // Parents come before their children, which PrepareTree needs because CreateDirectoryA makes
    // one level only. For 10,000 folders the first three levels take 10 + 100 + 1000, and the
    // other 8,890 lie on the fourth.
    std::vector<std::string> out;
    std::deque<std::pair<std::string, int>> open{{root, 0}};
    while (static_cast<int>(out.size()) < count && !open.empty()) {
        // A copy, not a reference: pop_front destroys the entry while its path is still needed
        // below.
        const auto [parent, depth] = open.front();
        open.pop_front();
        // Folders on the fourth level get no children, so the tree ends at 10 + 100 + 1000 + 10000
        // = 11110 folders. A larger count gets just those.
        if (depth == 4) continue;
        for (int i = 0; i < 10 && static_cast<int>(out.size()) < count; ++i) {
            out.push_back(parent + "\\" + FolderName(depth, i));
            open.emplace_back(out.back(), depth + 1);
        }
    }
    return out;
}

bool MakeEmptyFile(const std::string& path) {
    // CREATE_ALWAYS lets an interrupted run be repeated: a file already there is emptied instead
    // of making the call fail.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::string MarkerText(const TreeShape& s) {
    return std::string(kLayoutVersion) + " " + std::to_string(s.pictures) + " " + std::to_string(s.folders);
}

bool IsComplete(const std::string& marker, const TreeShape& s) {
    try {
        rtl::TStringList l;
        l.LoadFromFile(marker);
        // The whole line must agree, for instance "layout 1 100000 10000", so a change of version
        // or of either count makes the tree anew.
        return l.Count() == 1 && l.Strings(0) == MarkerText(s);
    } catch (const std::exception&) {
        // A marker that cannot be loaded counts as no tree at all, which is the normal case on the
        // first run.
        return false;
    }
}

// Makes the tree unless a complete one is there; its root path.
std::string PrepareTree(const std::string& base, const TreeShape& s) {
    const std::string root = base + "\\" + s.name;
    // The marker lies beside the tree and not in it, so it adds nothing to the entries that the
    // walks count.
    const std::string marker = base + "\\" + s.name + ".complete";
    if (IsComplete(marker, s)) return root;
    printf("making %s: %d pictures in %d folders...\n", root.c_str(), s.pictures, s.folders);
    fflush(stdout);
    const DWORD t0 = GetTickCount();
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA(root.c_str(), nullptr);
    const std::vector<std::string> folders = FolderPaths(root, s.folders);
    // Results are not looked at, since a folder may be there from an earlier run. One that could
    // not be made shows up below, when its first picture fails.
    for (const std::string& f : folders) CreateDirectoryA(f.c_str(), nullptr);
    int picture = 0;
    for (size_t i = 0; i < folders.size(); ++i) {
        // The share is the running total due after this folder less what is already made, so
        // remainders spread out and the last folder ends exactly on s.pictures. Ten pictures in
        // four folders would give totals of 2, 5, 7, 10 and shares of 2, 3, 2, 3.
        const int here = static_cast<int>((static_cast<long long>(s.pictures) * static_cast<long long>(i + 1)) /
                                          static_cast<long long>(folders.size())) -
                         picture;
        for (int k = 0; k < here; ++k, ++picture)
            if (!MakeEmptyFile(folders[i] + "\\" + PictureName(picture))) {
                fprintf(stderr, "cannot create %s\n", (folders[i] + "\\" + PictureName(picture)).c_str());
                exit(1);
            }
        // The text file is outside the FileMask, so every folder also holds an entry that the scan
        // has to pass over.
        MakeEmptyFile(folders[i] + "\\" + (i % 2 ? "memo.txt" : "\x90\xE0\x96\xBE.txt"));  // 説明.txt
    }
    // Written last: a run that stops halfway leaves no matching marker, and the next one makes the
    // tree again.
    rtl::TStringList l;
    l.Add(MarkerText(s));
    l.SaveToFile(marker);
    printf("  made in %.1f s\n", (GetTickCount() - t0) / 1000.0);
    return root;
}

// ---- Timing --------------------------------------------------------------------

// Every entry visited once, directories entered; nothing kept.
long long BareWalk(const std::string& directory) {
    long long entries = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((directory + "\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        const char* n = fd.cFileName;
        // In a do loop, continue goes on to the condition, so FindNextFileA still advances past
        // "." and "..". Longer names that start with a dot are counted.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        ++entries;
        // Each level has its own fd and search handle, so n stays valid through the recursion and
        // the search resumes where it was.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) entries += BareWalk(directory + "\\" + n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return entries;
}

struct Phases {
    // Report prints these as milliseconds, and Measure fills them by position, so the order of the
    // members matters.
    double reset = 0, walk = 0, sortFiles = 0, sortDirs = 0, group = 0, fill = 0;
    double Sum() const { return reset + walk + sortFiles + sortDirs + group + fill; }
};

// OpenDir's steps one by one, as it takes them.
Phases OpenDirInPhases(const std::string& directory) {
    Phases p;
    double t = Now();
    // The time since the last lap.
    auto lap = [&t] {
        const double u = Now();
        // The end of one lap is the start of the next, so no time falls between the steps and Sum
        // covers them all.
        return u - std::exchange(t, u);
    };
    FrmNorva->ListBox1->SetVisible(false);
    FileList->Clear();
    FrmNorva->ListBox1->Items().Clear();
    DirList->Clear();
    p.reset = lap();
    DirList->Add(directory);
    TargetDir = directory + "\\";
    FrmNorva->SetCaption(TargetDir);
    FrmNorva->SetExtList(FrmNorva->Settings->Values("FileMask"), ',');
    FrmNorva->ScanDir(TargetDir);
    p.walk = lap();
    FileList->Sort();
    p.sortFiles = lap();
    DirList->Sort();
    p.sortDirs = lap();
    // The length passed includes the backslash added to TargetDir above.
    std::vector<std::string> lines = GroupByDirectory(FileList->TakeLines(), DirList->Lines(), TargetDir.size());
    p.group = lap();
    FrmNorva->ListBox1->Items().Assign(std::move(lines));
    FileList->Clear();
    FrmNorva->ListBox1->SetVisible(true);
    p.fill = lap();
    return p;
}

std::vector<std::string> ShownLines() {
    // A copy, because the next opening clears the list box's items while Measure still has to
    // compare them.
    std::vector<std::string> out;
    const forms::TListBoxItems& items = FrmNorva->ListBox1->Items();
    out.reserve(static_cast<size_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i) out.push_back(items.Strings(i));
    return out;
}

// Asks the window itself, so that Measure checks what the control holds as well as what Items
// reports.
int ListBoxCount() { return static_cast<int>(SendMessageW(FrmNorva->ListBox1->Handle(), LB_GETCOUNT, 0, 0)); }

struct Result {
    double walk = 0, openDir = 0;
    double pairedRatio = 0;  // the median of each run's OpenDir over the bare walk next to it
    int reps = 0;
    Phases phases;
    long long entries = 0;
    int lines = 0;
};

Result Measure(const std::string& root, const TreeShape& shape, int reps) {
    // Once untimed, so that every timed run finds the tree in the cache alike.
    Result r;
    r.entries = BareWalk(root);
    FrmNorva->OpenDir(root);
    r.lines = ListBoxCount();
    const std::vector<std::string> fromOpenDir = ShownLines();
    OpenDirInPhases(root);
    const std::vector<std::string> fromPhases = ShownLines();
    // The step-by-step version must give the same lines in the same order as OpenDir; otherwise
    // its timings would describe other work.
    if (r.lines != shape.pictures || static_cast<int>(fromOpenDir.size()) != shape.pictures ||
        fromPhases != fromOpenDir) {
        fprintf(stderr, "%s: the list holds %d lines (%zu kept, %zu by phases), %d pictures expected\n", shape.name,
                r.lines, fromOpenDir.size(), fromPhases.size(), shape.pictures);
        exit(1);
    }

    std::vector<double> walks, opens, reset, walk, sortF, sortD, group, fill;
    for (int i = 0; i < reps; ++i) {
        // Alternating which goes first evens out what one run leaves to the next.
        for (int k = 0; k < 2; ++k) {
            // Run 0 walks first and then opens, run 1 opens first and then walks. Either way each
            // run adds one time to walks and one to opens, so index i means the same run in both.
            if ((i + k) % 2 == 0) {
                const double t = Now();
                const long long n = BareWalk(root);
                walks.push_back(Now() - t);
                if (n != r.entries) {
                    fprintf(stderr, "the tree changed during the run\n");
                    exit(1);
                }
            } else {
                const double t = Now();
                FrmNorva->OpenDir(root);
                opens.push_back(Now() - t);
            }
        }
        const Phases p = OpenDirInPhases(root);
        reset.push_back(p.reset);
        walk.push_back(p.walk);
        sortF.push_back(p.sortFiles);
        sortD.push_back(p.sortDirs);
        group.push_back(p.group);
        fill.push_back(p.fill);
        // Handles what the window has waiting between runs, outside every timed stretch.
        forms::Application->ProcessMessages();
    }
    r.walk = Median(walks);
    r.openDir = Median(opens);
    std::vector<double> ratios;
    // Relies on both vectors still being in run order after the calls to Median. The result can
    // differ from the ratio of the medians: walks of 10, 20, 40 and opens of 20, 60, 60 give
    // ratios 2, 3, 1.5 with median 2, while the medians give 60 / 20 = 3.
    for (size_t i = 0; i < opens.size(); ++i) ratios.push_back(opens[i] / walks[i]);
    r.pairedRatio = Median(ratios);
    r.reps = reps;
    r.phases = {Median(reset), Median(walk), Median(sortF), Median(sortD), Median(group), Median(fill)};
    return r;
}

void Report(const TreeShape& s, const Result& r) {
    printf("\n%s: %d pictures, %d folders, %lld entries in all\n", s.name, s.pictures, s.folders, r.entries);
    printf("  bare walk           %9.1f ms\n", r.walk);
    printf("  OpenDir             %9.1f ms\n", r.openDir);
    printf("  OpenDir / bare walk = %.2f (median of the %zu runs' own ratios; ratio of the medians %.2f)\n",
           r.pairedRatio, static_cast<size_t>(r.reps), r.openDir / r.walk);
    printf("  OpenDir's steps, timed one by one (median of each):\n");
    const Phases& p = r.phases;
    const struct {
        const char* what;
        double ms;
    } rows[] = {{"clear the lists", p.reset}, {"walk + match", p.walk},     {"sort files", p.sortFiles},
                {"sort folders", p.sortDirs}, {"group by folder", p.group}, {"fill the list box", p.fill}};
    // The percentages are shares of the sum of the medians, which need not equal OpenDir's own
    // median above.
    for (const auto& row : rows)
        printf("    %-20s %9.1f ms  %5.1f%%  (%.2f x bare walk)\n", row.what, row.ms, 100.0 * row.ms / p.Sum(),
               row.ms / r.walk);
    printf("    %-20s %9.1f ms\n", "sum", p.Sum());
}

}  // namespace

int main(int argc, char** argv) {
    std::string base;
    int reps = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) {
            // Text that is no number gives 0 from atoi and so becomes one run. A --reps with
            // nothing after it falls through to the usage message.
            reps = std::max(1, atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-') {
            base = a;
        } else {
            fprintf(stderr, "usage: opendir_bench [ROOT] [--reps N]\n");
            return 2;
        }
    }
    if (base.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its path with a backslash, so the name follows directly.
        base = std::string(temp) + "norvadel_bench";
    }
    while (base.size() > 3 && base.back() == '\\') base.pop_back();
    // The A functions read the Shift_JIS names by this code page. In 932 a 5C byte after a lead
    // byte belongs to the character; in a single-byte code page it would split the path.
    printf("code page %u, trees under %s\n", GetACP(), base.c_str());

    const std::string large = PrepareTree(base, kLarge);
    const std::string small = PrepareTree(base, kSmall);

    forms::Application->Initialize();
    rtl::SetCommandLine("norvadel.exe");  // no directory to open at start
    forms::Application->CreateForm(FrmNorva);
    FrmNorva->Settings->SetValues("FileMask", "jpg,gif,png,bmp");
    FrmNorva->Show();
    forms::Application->ProcessMessages();

    const Result big = Measure(large, kLarge, reps);
    // The small tree gets more runs, 15 for the default 7; the count is odd, so the median is one
    // run's own time.
    const Result little = Measure(small, kSmall, reps * 2 + 1);
    Report(kLarge, big);
    Report(kSmall, little);

    const double growth = big.openDir / little.openDir;
    // Ten times the pictures times log2 values of about 16.61 over 13.29 gives 12.5. A measured
    // growth of 15 would print a ratio of 1.20.
    const double nLogN = (100000.0 * std::log2(100000.0)) / (10000.0 * std::log2(10000.0));
    printf("\nOpenDir growth 10k -> 100k pictures = %.2f x (n log n: %.1f x; ratio to it %.2f)\n", growth, nLogN,
           growth / nLogN);
    printf("bare walk growth 10k -> 100k        = %.2f x\n", big.walk / little.walk);
    fflush(stdout);
    return 0;
}
