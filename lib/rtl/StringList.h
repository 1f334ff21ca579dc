// An ordered list of ANSI strings that keeps duplicates, with lookup of
// "name=value" lines and loading and saving as a text file.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStringList {
public:
    TStringList();
    ~TStringList();
    TStringList(TStringList&&) noexcept;
    TStringList& operator=(TStringList&&) noexcept;

    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Strings(int index) const;
    void SetStrings(int index, std::string text);

    int Add(std::string text);  // appends; returns the new line's index
    void Insert(int index, std::string text);
    void Delete(int index);
    void Clear();
    void Reserve(size_t n) { lines_.reserve(n); }

    // Ascending by AnsiCompareText; lines that compare equal keep their order.
    void Sort();
    // From now on each added line's sort key is made on one of the pool's
    // threads while more lines arrive (a directory walk), so that Sort finds
    // the keys ready instead of making them all at the end; when no thread is
    // free, or the keys cannot be made, Sort makes them itself. Any change but
    // Add, and Sort itself, ends it.
    void KeyInBackground();

    // The first line whose text before its first "=" equals name by
    // AnsiCompareText; lines without "=" never match. -1 when none does.
    int IndexOfName(std::string_view name) const;
    // The text after the first "=" of name's line; empty when name is absent.
    std::string Values(std::string_view name) const;
    // A non-empty value rewrites name's line as name=value (appending one when
    // absent); an empty value deletes the line.
    void SetValues(std::string_view name, std::string_view value);

    // Replaces the lines by the file's: a line ends at CR LF, LF or CR, a NUL
    // byte ends the text, and a final line break adds no empty line.
    // Throws EFOpenError or EReadError; a file longer than maxBytes is not
    // read at all (EFileTooLarge). On failure the lines stay as they were.
    void LoadFromFile(const std::string& fileName, size_t maxBytes = static_cast<size_t>(-1));
    // Every line followed by CR LF. The new text is written beside the file and
    // then put in its place in one step, so a failed save leaves the old file whole.
    // Throws EFCreateError or EWriteError.
    void SaveToFile(const std::string& fileName) const;

    // Lines from text by the line rule of LoadFromFile.
    void SetText(std::string_view text);
    // Every line followed by CR LF.
    std::string Text() const;

    const std::vector<std::string>& Lines() const { return lines_; }
    // Moves the lines out, leaving the list empty.
    std::vector<std::string> TakeLines();

private:
    class BackgroundKeys;
    void CheckIndex(int index, bool allowEnd) const;
    void DropKeys();
    std::vector<std::string> lines_;
    std::unique_ptr<BackgroundKeys> keys_;
};

// Sorts texts ascending by AnsiCompareText, with a sort key per text computed
// once; texts that compare equal keep their order.
void SortAnsiText(std::vector<std::string>& texts);

}  // namespace rtl
