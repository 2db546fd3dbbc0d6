#pragma once
// Names that become file names, and the letter-case-blind order of the lists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace klt {

// A document name typed by the user or taken from the brailler, made safe to use as one path
// component: "/" and NUL become "-", and so does a leading "." (it would hide the file). An empty
// name, "." or ".." gives nothing.
std::optional<std::string> tandemSafeFileName(std::string_view name);

// Why a document name cannot be used as it stands.
enum class TandemNameProblem { none, refused, tooLong, taken };

// The longest document name (without ".tandem") that a folder whose file system takes
// maxFileNameBytes can hold, with room left for the " 2", " 3", ... of a name in use.
std::size_t tandemMaxDocumentNameBytes(std::size_t maxFileNameBytes);

// Orders names by the collation of the user's locale, without regard to letter case ("Émile" beside
// "Eva" in French).
bool tandemCaseInsensitiveLess(std::string_view a, std::string_view b);
// Whether two names are the same to a file system that ignores letter case: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic letters are folded.
bool tandemSameIgnoringCase(std::string_view a, std::string_view b);

// A 36-character UUID text (8-4-4-4-12 hexadecimal digits), random.
std::string tandemNewUUIDString();
bool tandemIsUUIDName(std::string_view name);

// The temporaries of an interrupted save by this application: FileManager's, and the older form
// ".NAME.tmp-" followed by 16 hexadecimal digits.
bool tandemIsSaveTemporaryName(std::string_view name);

// A sync client's conflict copy of fileName ("user.txt" -> "user.sync-conflict-...-X.txt").
bool tandemIsConflictCopyOf(std::string_view name, std::string_view fileName);

} // namespace klt
