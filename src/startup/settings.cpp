/*
 * Fills Settings from the tool's three fields: the program, the options and the folder.
 * ReadSettings splits them off a command line, and ReadSettingsFromFields takes them one by one.
 * Each field must fit its buffer whole. FinishReading then turns away an empty program or folder,
 * reads the numbers in the options, trims the folder and builds SearchPattern from it.
 * WholeExecutableName is always left false, so CompleteSettings must run afterwards.
 */
#include "startup/settings.h"

#include <cstring>

#include "platform/platform.h"
#include "startup/folder_path.h"
#include "startup/next_token.h"
#include "startup/read_numbers.h"

namespace {

constexpr std::int32_t DefaultPriority = 1;

void ReadOptions(const TextBuffer& optionsText, Settings& settings)
{
    std::array<std::uint32_t, 3> numbers{};
    // Reads up to three numbers. For example, "5,10" gives a count of 2: failures are exit codes 5
    // to 10, and the priority stays at its default of 1.
    const std::size_t count = ReadNumbers(optionsText.data(), numbers);

    // Fewer than two numbers: all defaults, a lone number is dropped.
    settings.FailureFrom = count >= 2 ? numbers[0] : DefaultFailureFrom;
    settings.FailureTo = count >= 2 ? numbers[1] : DefaultFailureTo;
    // The cast to a signed value makes a written -1 (held as 4294967295) read as -1, so it takes
    // the idle class as 0 does. A 1 gives the normal class, and 2 or more gives the high class.
    const std::int32_t priority =
        count == 3 ? static_cast<std::int32_t>(numbers[2]) : DefaultPriority;

    if (priority <= 0) {
        settings.PriorityClass = IDLE_PRIORITY_CLASS;
    } else if (priority == 1) {
        settings.PriorityClass = NORMAL_PRIORITY_CLASS;
    } else {
        settings.PriorityClass = HIGH_PRIORITY_CLASS;
    }
}

// What both readers do once the fields are in their buffers.
bool FinishReading(Settings& settings)
{
    if (settings.ExecutableName[0] == '\0' || settings.Dirname[0] == '\0') {
        return false;
    }
    ReadOptions(settings.OptionsText, settings);
    settings.WholeExecutableName = false;  // only the platform can tell (CompleteSettings)

    DropTrailingSeparators(settings.Dirname);
    // False when the folder, a separator and "*.*" together do not fit SearchPattern.
    return JoinFolderAndName(settings.SearchPattern, settings.Dirname.data(), "*.*");
}

// Copies `field` whole into `buffer`; false, leaving it empty, when it does not fit.
bool CopyField(TextBuffer& buffer, const char* field)
{
    const std::size_t length = std::strlen(field);
    if (length >= buffer.size()) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer.data(), field, length + 1);
    return true;
}

}  // namespace

bool ReadSettingsFromFields(const char* program, const char* options, const char* folder,
                            const char* const* templateWords, Settings& settings)
{
    const bool fit = CopyField(settings.ExecutableName, program) &&
                     CopyField(settings.OptionsText, options) &&
                     CopyField(settings.Dirname, folder);
    settings.OtherParams = "";
    settings.TemplateWords = templateWords;
    return fit && FinishReading(settings);
}

bool ReadSettings(const char* commandLine, Settings& settings)
{
    const TokenEnd program = NextToken(settings.ExecutableName, commandLine);
    const TokenEnd options = NextToken(settings.OptionsText, program.next);
    const TokenEnd folder = NextToken(settings.Dirname, options.next);
    // Set before the fit check, so OtherParams points at the rest of the command line after the
    // folder token, even when a field does not fit.
    settings.OtherParams = folder.next;

    if (!program.fits || !options.fits || !folder.fits) {
        return false;
    }
    return FinishReading(settings);
}
